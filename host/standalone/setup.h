// A setup folder: the files that describe one simulated instrument PC, and their loaders. The formats
// are those of host/standalone/ini.h; docs/setup-folder.md describes every file and key.
//
//   host.ini              trace levels and destination, drive map, registry hive and its .reg seed, lock
//                         directory, language, configuration file (read once, when the setup opens)
//   application.ini       the application object, security, project path, data system, repair actions
//   target_registry.ini   target-registry entries, one section per group
//   properties.ini        instrument property values
//   translations/*.ini    one catalog per language (file name = language): message, advice, console text
//
// Only host.ini is required. A missing optional file counts as empty (its defaults). Relative paths in
// host.ini are relative to the setup folder.
//
// The loaders are stateless and thread-safe; each answers false with an "file:line: message" error.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/application.h"
#include "host/standalone/standalone_host.h"

namespace VTL {
namespace standalone {

constexpr const char kHostFile[] = "host.ini";
constexpr const char kApplicationFile[] = "application.ini";
constexpr const char kTargetRegistryFile[] = "target_registry.ini";
constexpr const char kPropertiesFile[] = "properties.ini";
constexpr const char kTranslationsFolder[] = "translations";

struct TraceSettings {
    enum Destination { NONE, STDERR, FILE };
    int zoneLevel = 0;    // level of the engine's zone, 2
    int globalLevel = 0;
    Destination destination = STDERR;
    std::string file;     // absolute; for FILE
};

struct HostSettings {
    std::string folder;                 // the setup folder, absolute
    TraceSettings trace;
    std::map<char, std::string> drives;  // drive letter (upper case) to an absolute directory
    std::string hive;                   // registry hive file, absolute; empty: an in-memory hive
    std::string seed;                   // .reg file imported when the hive does not exist yet; may be empty
    std::string lockDirectory;          // for the alarm log's lock file; empty: the platform's default
    std::string language = "English";   // language of the current translator
    std::string configuration;          // configuration file, absolute; empty: as the registry says
};

// What a repair does in the simulation: it sets instrument properties.
struct RepairAction {
    std::vector<std::pair<std::string, double>> properties;
};

struct ApplicationSettings {
    bool present = true;
    InstrumentIonMode ionMode = ES_MODE;
    bool nanoFlow = false;
    MultipleIonMode dualIonMode = NO_DUAL_MODE;
    ParameterModes parameterMode = 0;
    bool acceptFiles = true;

    bool securityEnabled = false;
    bool securityLight = false;
    int role = 0;

    std::string projectPath;
    bool dataSystem = false;
    std::string dataSystemName;

    RepairAction fixOperate;
    RepairAction fixGas;
};

typedef std::map<std::string, std::string> TargetEntries;  // "group:name", or "name" without a group
typedef std::map<std::string, double> PropertyValues;
typedef std::map<std::string, TranslatedText> Catalog;   // translation id to its texts
typedef std::map<std::string, Catalog> Catalogs;          // language to its catalog

// host.ini of `folder`. `folder` may be relative; the result holds absolute paths.
bool LoadHostSettings(const std::string& folder, HostSettings& settings, std::string& error);
// The optional files: a missing file gives the defaults (an empty map, default settings).
bool LoadApplicationSettings(const std::string& path, ApplicationSettings& settings, std::string& error);
bool LoadTargetEntries(const std::string& path, TargetEntries& entries, std::string& error);
bool LoadPropertyValues(const std::string& path, PropertyValues& values, std::string& error);
// Every translations/<Language>.ini of the folder.
bool LoadCatalogs(const std::string& translationsFolder, Catalogs& catalogs, std::string& error);

// Words of the application file, also used by the vantrel command's output.
const char* IonModeWord(InstrumentIonMode mode);
const char* DualIonModeWord(MultipleIonMode mode);

}  // namespace standalone
}  // namespace VTL
