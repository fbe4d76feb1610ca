// What run and eval share: the options that choose and adjust the setup, and the configuration path.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "host/standalone/setup_host.h"

namespace VTL {
namespace cli {

// The setup options as given: --language, --trace-level, --global-level, --trace-to and
// --system-registry.
struct SetupOptionArgs {
    TextOption language, traceLevel, globalLevel, traceTo;
    bool systemRegistry = false;
};

// Adds the setup options to `app`.
void DefineSetupOptions(CLI::App& app, SetupOptionArgs& args);

// Adds the positional SETUP folder (at most one is taken; SetupFolder says so).
void DefineSetupFolder(CLI::App& app, std::vector<std::string>& positional);

// Applies what was given to `options`. False with a message for a bad value.
bool ApplySetupOptions(const SetupOptionArgs& args, standalone::SetupOptions& options, std::string& error);

// The setup folder named by the positional arguments (at most one), or the bundled one.
// False with a message.
bool SetupFolder(const std::vector<std::string>& positional, std::string& folder, std::string& error);

// The configuration file the engine will load: host.ini's, or the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Brevant "VTL configuration file"; empty when neither names one.
std::string ConfigurationPath(standalone::SetupHost& setup);

}  // namespace cli
}  // namespace VTL
