// The vantrel command's subcommands. Each takes its own arguments (without the subcommand's name),
// writes results on standard output and errors on standard error, and answers the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace VTL {
namespace cli {

// Exit codes shared by every subcommand (docs/cli.md).
constexpr int kExitOk = 0;       // done; for eval: READY; for check: every file is valid
constexpr int kExitFailed = 1;   // the answer is negative: NOT_READY, an invalid configuration, a
                                 // registry key or value that does not exist, a refused change
constexpr int kExitUsage = 2;    // the command line is wrong
constexpr int kExitSetup = 3;    // the setup, a file or the engine could not be brought up

int RunCommand(const std::vector<std::string>& args);
int CheckCommand(const std::vector<std::string>& args);
int EvalCommand(const std::vector<std::string>& args);
int RegCommand(const std::vector<std::string>& args);
int HistoryCommand(const std::vector<std::string>& args);

// The bundled examples/ setup, or empty when it cannot be found.
std::string DefaultSetupFolder();
// Writes "vantrel <command>: <message>" to standard error.
void PrintError(const std::string& command, const std::string& message);

class Args;
// Takes the option `name` as a number of seconds above 0 into `seconds` (left as it is when the option
// is absent). False, with the error written, when its value is not such a number.
bool TakeSecondsOption(Args& args, const std::string& command, const std::string& name, double& seconds);

}  // namespace cli
}  // namespace VTL
