/*
 * Adapts CLI11 to the commands' own wording, in option values, help layout and error messages.
 * AddTextOption binds an option to plain text before parsing, and SecondsOption converts that text
 * afterwards, so a bad value is reported by the command and not by CLI11. The formatter and
 * CommandLineError change only how CLI11's results are presented.
 */
#include "cli/command_line.h"

#include "cli/commands.h"
#include "host/standalone/ini.h"

namespace VTL {
namespace cli {

void AddTextOption(CLI::App& app, TextOption& target, const std::string& name, const std::string& valueName,
                   const std::string& description)
{
    // CLI11 stores a reference to target.value and owns the option it returns, so `target` must
    // stay at its address until parsing is done, and Given() may be called only while `app`
    // exists.
    target.option = app.add_option(name, target.value, description)->type_name(valueName);
}

bool SecondsOption(const TextOption& option, const std::string& command, const std::string& name, double& seconds)
{
    if (!option.Given()) return true;
    // Parsed into a local first, so that a refused value such as "0" or "-2" leaves the caller's
    // default in `seconds` untouched.
    double parsed = 0;
    if (standalone::ParseIniDouble(option.value, parsed) && parsed > 0) {
        seconds = parsed;
        return true;
    }
    PrintError(command, name + " needs a number of seconds above 0, not '" + option.value + "'");
    return false;
}

namespace {

class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string arguments) : m_arguments(std::move(arguments)) {}

    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        // With arguments "KEY" and the name "reg", the line built below is "usage: reg [OPTIONS]
        // KEY". Without arguments CLI11 derives the list from the declared options.
        if (m_arguments.empty()) return CLI::Formatter::make_usage(app, name);
        return get_label("Usage") + ": " + name + " [" + get_label("OPTIONS") + "] " + m_arguments + "\n";
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override
    {
        // CLI11 passes Sub when a command is shown expanded inside its parent's help, where a full
        // page with usage and footer does not belong.
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out = make_usage(app, name) + "\n" + make_description(app);
        out += make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode);
        return out + "\n" + make_footer(app);
    }

private:
    std::string m_arguments;
};

}  // namespace

std::shared_ptr<CLI::Formatter> MakeHelpFormatter(const std::string& arguments)
{
    auto formatter = std::make_shared<HelpFormatter>(arguments);
    // The first strings are the keys CLI11 looks labels up by, so they must match its spelling
    // exactly. A key without a label is printed as it stands.
    formatter->label("Usage", "usage");
    formatter->label("Subcommands", "Commands");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->column_width(26);
    return formatter;
}

std::string CommandLineError(const CLI::ParseError& error)
{
    const std::string text = error.what();
    // "--language: 1 required TEXT missing": the option came last, without its value.
    const std::string missing = " missing";
    const std::string::size_type colon = text.find(':');
    // The length test comes before the subtraction, which would wrap around for a text shorter
    // than the suffix. For the example above the colon is at 10, which gives "--language needs a
    // value"; other errors keep CLI11's text.
    if (error.get_name() == "ArgumentMismatch" && colon != std::string::npos && text.size() > missing.size() &&
        text.compare(text.size() - missing.size(), missing.size(), missing) == 0)
        return text.substr(0, colon) + " needs a value";
    return text;
}

}  // namespace cli
}  // namespace VTL
