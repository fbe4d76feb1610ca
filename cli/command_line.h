// How each subcommand meets the command line. main() builds one CLI11 application with a subcommand per
// command; a command's Define function adds its options and positionals to its subcommand and answers a
// Command that runs once the line parsed. Options keep their values as text where the command checks
// them itself, so that its messages stay its own ("--trace-level needs a level of 0 or more, not 'x'").
// Single-threaded: used by main() before anything else starts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace VTL {
namespace cli {

struct Command {
    // Runs the command. `extras` are the arguments CLI11 did not take, in their order.
    std::function<int(const std::vector<std::string>& extras)> run;
    // The command reads `extras` itself (reg's /v, /t, /d switches); otherwise an extra is an unknown
    // option, refused before `run`.
    bool takesExtras = false;
};

// A Command that runs `run` on the parsed `args` and takes no extras.
template <typename Args>
Command CommandOf(std::shared_ptr<Args> args, int (*run)(const Args&))
{
    Command command;
    command.run = [args, run](const std::vector<std::string>&) { return run(*args); };
    return command;
}

// An option whose value the command converts and checks itself.
struct TextOption {
    std::string value;
    CLI::Option* option = nullptr;
    bool Given() const { return option != nullptr && option->count() > 0; }
};

// Adds "--name VALUE" to `app` as a TextOption.
void AddTextOption(CLI::App& app, TextOption& target, const std::string& name, const std::string& valueName,
                   const std::string& description);

// Takes `option` as a number of seconds above 0 into `seconds` (left alone when it was not given).
// False, with the error written, when its value is not such a number.
bool SecondsOption(const TextOption& option, const std::string& command, const std::string& name, double& seconds);

// The help layout of every command: "usage: ..." first (as the help always began), then the
// description, the positionals, the options, the commands and the footer. `arguments`, when given,
// replaces what the usage line lists after [OPTIONS] (for arguments CLI11 does not parse).
std::shared_ptr<CLI::Formatter> MakeHelpFormatter(const std::string& arguments = std::string());

// The command's message for a command line CLI11 refused.
std::string CommandLineError(const CLI::ParseError& error);

}  // namespace cli
}  // namespace VTL
