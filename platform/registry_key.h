// What a registry handle points at. Private to the stores of platform/: the engine sees only HKEY.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace VTL {
namespace platform {

struct RegKeyObject {
    int root = -1;          // 0..4 for a predefined root, -1 for a handle a store issued
    std::int64_t id = 0;    // the store's id of the key
    REGSAM access = 0;      // rights the handle was opened with
};

constexpr int kRootCount = 5;
// The root's index (0 HKEY_CLASSES_ROOT .. 4 HKEY_CURRENT_CONFIG), or -1 when `key` is not a root.
int RootIndex(HKEY key);
// The full name of root `index`.
const char* RootName(int index);

}  // namespace platform
}  // namespace VTL
