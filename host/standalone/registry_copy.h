// A registry that reads another and keeps every change to itself: for a dry run on a registry that cannot
// be copied whole (the system registry). Each key is copied from the source the first time a path
// reaches it (its values and the names of its subkeys), into an in-memory hive that then answers for it;
// the source is only read. A key deleted in the copy stays deleted (nothing below it is copied again).
//
// What differs from a full copy: a key is copied as it is when first reached, so a change another
// program makes to it later is not seen; and a root lists only the subkeys of its own the copy took
// (all of them: a root is copied when first used, like any key).
//
// Thread-safety: every member may be called from any thread (one lock around the copy's bookkeeping).
#pragma once

#include <memory>

#include "platform/registry.h"

namespace VTL {
namespace standalone {

// A registry over `source` (opened read-only, or never written: this object writes it nothing).
std::unique_ptr<platform::Registry> CopyOnRead(std::unique_ptr<platform::Registry> source);

}  // namespace standalone
}  // namespace VTL
