/*
 * Carries the setup choices of a command line into the options and paths a run needs. The two
 * Define functions register options on the parser and bind them to variables the caller owns, so
 * they come before parsing and the variables must outlive it. After parsing, ApplySetupOptions and
 * SetupFolder check the values, which reach them unchecked, and report a bad one by returning
 * false with a message. ConfigurationPath comes last, since it asks a setup host that already
 * exists.
 */
#include "cli/session.h"

#include "cli/commands.h"
#include "host/standalone/ini.h"
#include "platform/registry.h"

namespace VTL {
namespace cli {

void DefineSetupOptions(CLI::App& app, SetupOptionArgs& args)
{
    AddTextOption(app, args.language, "--language", "LANGUAGE",
                  "the current translator's language (a catalog in translations/)");
    AddTextOption(app, args.traceLevel, "--trace-level", "N", "trace level of the engine's zone (2); 3 shows every check");
    AddTextOption(app, args.globalLevel, "--global-level", "N", "global trace level");
    AddTextOption(app, args.traceTo, "--trace-to", "DEST", "where trace lines go: stderr, none, or a file");
    app.add_flag("--system-registry", args.systemRegistry,
                 "run on this machine's own registry (a real instrument PC, Windows) in place of the setup's hive");
}

void DefineSetupFolder(CLI::App& app, std::vector<std::string>& positional)
{
    // A vector takes any number of folders, so a surplus one gets SetupFolder's message instead of
    // a parser error.
    app.add_option("SETUP", positional, "the setup folder (default: the bundled examples/)")->type_name("");
}

bool ApplySetupOptions(const SetupOptionArgs& args, standalone::SetupOptions& options, std::string& error)
{
    // An option that was not given leaves the caller's value alone, except systemRegistry, which
    // is overwritten either way. After a false return the options may be partly changed.
    if (args.language.Given()) options.language = args.language.value;
    options.systemRegistry = args.systemRegistry;
    if (args.traceLevel.Given() &&
        (!standalone::ParseIniInt(args.traceLevel.value, options.zoneLevel) || options.zoneLevel < 0)) {
        error = "--trace-level needs a level of 0 or more, not '" + args.traceLevel.value + "'";
        return false;
    }
    if (args.globalLevel.Given() &&
        (!standalone::ParseIniInt(args.globalLevel.value, options.globalLevel) || options.globalLevel < 0)) {
        error = "--global-level needs a level of 0 or more, not '" + args.globalLevel.value + "'";
        return false;
    }
    if (args.traceTo.Given()) {
        const std::string& value = args.traceTo.value;
        // The words stderr and none are matched exactly; any other non-empty text is a file name,
        // so a file called none needs a form such as ./none.
        options.overrideDestination = true;
        if (value == "stderr") {
            options.destination = standalone::TraceSettings::STDERR;
        } else if (value == "none") {
            options.destination = standalone::TraceSettings::NONE;
        } else if (!value.empty()) {
            options.destination = standalone::TraceSettings::FILE;
            options.traceFile = value;
        } else {
            error = "--trace-to needs stderr, none or a file";
            return false;
        }
    }
    return true;
}

bool SetupFolder(const std::vector<std::string>& positional, std::string& folder, std::string& error)
{
    if (positional.size() > 1) {
        error = "one setup folder at most, not " + std::to_string(positional.size());
        return false;
    }
    folder = positional.empty() ? DefaultSetupFolder() : positional.front();
    if (folder.empty()) {
        error = "the bundled examples/ setup is not found; give a SETUP folder";
        return false;
    }
    return true;
}

std::string ConfigurationPath(standalone::SetupHost& setup)
{
    if (!setup.Settings().configuration.empty()) return setup.Settings().configuration;
    platform::Registry* reg = setup.Registry();
    if (!reg) return std::string();
    platform::HKEY key = nullptr;
    if (reg->OpenKeyEx(platform::kRootLocalMachine, "SOFTWARE\\Brevant", platform::kKeyRead, &key) !=
        platform::kErrorSuccess)
        return std::string();
    std::string path;
    platform::DWORD type = 0, size = 0;
    // The first query passes no buffer and learns only type and size; the second fetches the data.
    // Requiring a size above 0 keeps &buffer[0] usable.
    if (reg->QueryValueEx(key, "VTL configuration file", &type, nullptr, &size) == platform::kErrorSuccess &&
        type == platform::kRegSz && size > 0) {
        std::string buffer(size, '\0');
        // The size of a registry string normally counts its terminator, so the path is cut at the
        // first NUL. Without one, find gives npos and the whole buffer is kept.
        if (reg->QueryValueEx(key, "VTL configuration file", &type,
                              reinterpret_cast<platform::BYTE*>(&buffer[0]), &size) == platform::kErrorSuccess)
            path = buffer.substr(0, buffer.find('\0'));
    }
    reg->CloseKey(key);
    return path;
}

}  // namespace cli
}  // namespace VTL
