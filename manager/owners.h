// The interfaces of the lower layers that a manager implements, for the code that builds items, a health
// object or a reader for it (the command, tests). Each forwards to the manager's public member of the same
// name.
//
// Threads: as the manager's members they forward to.
#pragma once

namespace VTL {

class ConfigurationOwner;
class DiagnosticsManager;
class HealthOwner;
class ItemOwner;

// REQUIRES: manager not null; the result lives as long as the manager.
ItemOwner* ItemOwnerOf(DiagnosticsManager* manager);
HealthOwner* HealthOwnerOf(DiagnosticsManager* manager);
ConfigurationOwner* ConfigurationOwnerOf(DiagnosticsManager* manager);

}  // namespace VTL
