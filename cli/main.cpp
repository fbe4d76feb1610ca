// vantrel: runs the diagnostics engine on a setup folder, checks configurations, evaluates every item
// once, and reads and writes the registry hive. See docs/cli.md.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>


#include "cli/command_line.h"
#include "cli/commands.h"
#include "host/standalone/trace_writer.h"
#include "platform/program.h"

namespace VTL {
namespace cli {

namespace {

const char kDescription[] =
    "vantrel runs the Vantrel self-diagnostics engine on a setup folder that simulates an instrument PC,\n"
    "checks configuration files, evaluates every item once, reads and writes the registry hive, and runs\n"
    "scenario tests of a configuration.";

const char kFooter[] =
    "'vantrel help COMMAND' or 'vantrel COMMAND --help' describes a command.\n"
    "Exit codes: 0 done, 1 negative answer (NOT_READY, invalid configuration, missing key),\n"
    "2 bad command line, 3 setup or engine error.";

struct Entry {
    CLI::App* app;
    Command command;
};

// The application's own help, also once a command was chosen (App::help would describe the command).
std::string GeneralHelp(const CLI::App& app)
{
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

}  // namespace

void PrintError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "vantrel %s: %s\n", command.c_str(), message.c_str());
}

int Main(int argc, char** argv)
{
    CLI::App app(kDescription, "vantrel");
    // "/path" is an argument on every platform, never a Windows-style option (CLI11's default there).
    app.allow_windows_style_options(false);
    // A later value of an option replaces an earlier one, as it did before options were parsed here.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.formatter(MakeHelpFormatter());
    // At most one command: a later word that names another command is an argument of the first.
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);

    std::vector<Entry> entries;
    auto add = [&](const char* name, const char* summary, Command (*define)(CLI::App&)) {
        CLI::App* sub = app.add_subcommand(name, summary);
        sub->allow_extras();
        sub->group("Commands");
        sub->footer("");
        Command command = define(*sub);
        entries.push_back({sub, command});
    };
    add("run", "run the engine on a setup folder (default: the bundled examples/) until Ctrl-C", DefineRunCommand);
    add("check", "load configuration files with the engine's reader and report errors", DefineCheckCommand);
    add("eval", "apply every item once, show each check and the readiness", DefineEvalCommand);
    add("reg", "query, add, delete, import or export registry keys of a setup's hive", DefineRegCommand);
    add("history", "show what vantrel run wrote in a setup's journal", DefineHistoryCommand);
    add("test", "run scenario files against the engine on a simulated clock", DefineTestCommand);
    CLI::App* help = app.add_subcommand("help", "describe a command");
    help->group("Commands");
    help->footer("");
    std::vector<std::string> topic;
    help->add_option("COMMAND", topic, "the command to describe")->type_name("");
    app.footer(kFooter);

    if (argc < 2) {
        std::cerr << GeneralHelp(app);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        const std::string where = chosen.empty() ? std::string() : chosen.front()->get_name();
        if (where.empty()) std::fprintf(stderr, "vantrel: %s\n", CommandLineError(e).c_str());
        else PrintError(where, CommandLineError(e) + " (see vantrel " + where + " --help)");
        return kExitUsage;
    }

    if (help->parsed()) {
        if (topic.empty()) {
            std::cout << GeneralHelp(app);
            return kExitOk;
        }
        if (topic.size() > 1) {
            // One command is described at a time; more words are a mistake, not a request granted.
            PrintError("help", "unexpected argument '" + topic[1] + "' (see vantrel help --help)");
            return kExitUsage;
        }
        for (const Entry& e : entries) {
            if (e.app->get_name() == topic.front()) {
                std::cout << e.app->help("vantrel");
                return kExitOk;
            }
        }
        std::fprintf(stderr, "vantrel: unknown command '%s'\n\n", topic.front().c_str());
        std::cerr << GeneralHelp(app);
        return kExitUsage;
    }
    for (const Entry& e : entries) {
        if (!e.app->parsed()) continue;
        std::vector<std::string> extras;
        for (const std::string& a : e.app->remaining())
            if (a != "--") extras.push_back(a);
        // Arguments after "--" that no positional took stay with the application.
        for (const std::string& a : app.remaining()) extras.push_back(a);
        if (!e.command.takesExtras && !extras.empty()) {
            const std::string& first = extras.front();
            const std::string name = e.app->get_name();
            if (first.size() > 1 && first[0] == '-')
                PrintError(name, "unknown option " + first + " (see vantrel " + name + " --help)");
            else
                PrintError(name, "unexpected argument '" + first + "' (see vantrel " + name + " --help)");
            return kExitUsage;
        }
        return e.command.run(extras);
    }
    const std::vector<std::string> rest = app.remaining();
    if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-')
        std::fprintf(stderr, "vantrel: unknown option '%s'\n\n", rest.front().c_str());
    else if (!rest.empty())
        std::fprintf(stderr, "vantrel: unknown command '%s'\n\n", rest.front().c_str());
    std::cerr << GeneralHelp(app);
    return kExitUsage;
}

}  // namespace cli
}  // namespace VTL

int main(int argc, char** argv)
{
    VTL::standalone::TraceWriter::NameThisThread("main");
    std::vector<std::string> args = VTL::platform::ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& a : args) utf8.push_back(&a[0]);
    utf8.push_back(nullptr);
    return VTL::cli::Main(static_cast<int>(args.size()), utf8.data());
}
