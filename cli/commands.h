// The vantrel command's subcommands. Each Define function adds the command's options to its CLI11
// subcommand and answers what runs it (cli/command_line.h). A command writes results on standard output
// and errors on standard error, and answers the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace VTL {
namespace cli {

// Exit codes shared by every subcommand (docs/cli.md).
constexpr int kExitOk = 0;       // done; for eval: READY; for check: every file is valid
constexpr int kExitFailed = 1;   // the answer is negative: NOT_READY, an invalid configuration, a
                                 // registry key or value that does not exist, a refused change
constexpr int kExitUsage = 2;    // the command line is wrong
constexpr int kExitSetup = 3;    // the setup, a file or the engine could not be brought up

Command DefineRunCommand(CLI::App& app);
Command DefineCheckCommand(CLI::App& app);
Command DefineEvalCommand(CLI::App& app);
Command DefineRegCommand(CLI::App& app);
Command DefineHistoryCommand(CLI::App& app);
Command DefineTestCommand(CLI::App& app);

// The bundled examples/ setup, or empty when it cannot be found.
std::string DefaultSetupFolder();
// Writes "vantrel <command>: <message>" to standard error.
void PrintError(const std::string& command, const std::string& message);

}  // namespace cli
}  // namespace VTL
