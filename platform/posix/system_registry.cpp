// POSIX has no registry of the system's own: the engine's registry is a hive (registry_store/).
#include "platform/registry.h"

namespace VTL {
namespace platform {

std::unique_ptr<Registry> OpenSystemRegistry(bool, std::string* error)
{
    if (error) *error = "this system has no registry of its own (the system registry is a Windows one); use a hive";
    return nullptr;
}

}  // namespace platform
}  // namespace VTL
