// What run and eval share: the options that choose and adjust the setup, and the configuration path.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "host/standalone/setup_host.h"

namespace VTL {
namespace cli {

// Takes --language, --trace-level, --global-level and --trace-to out of `args` into `options`.
// False with a message for a bad value.
bool TakeSetupOptions(Args& args, standalone::SetupOptions& options, std::string& error);
extern const char kSetupOptionsHelp[];

// The setup folder named by the remaining positional arguments (at most one), or the bundled one.
// False with a message.
bool SetupFolder(const std::vector<std::string>& positional, std::string& folder, std::string& error);

// The configuration file the engine will load: host.ini's, or the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Brevant "VTL configuration file"; empty when neither names one.
std::string ConfigurationPath(standalone::SetupHost& setup);

}  // namespace cli
}  // namespace VTL
