// vantrel: runs the diagnostics engine on a setup folder, checks configurations, evaluates every item
// once, and reads and writes the registry hive. See docs/cli.md.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/args.h"
#include "cli/commands.h"
#include "host/standalone/ini.h"
#include "host/standalone/trace_writer.h"

namespace VTL {
namespace cli {

namespace {

const char kUsage[] =
    "usage: vantrel <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  run [SETUP]       run the engine on a setup folder (default: the bundled examples/) until Ctrl-C\n"
    "  check CONFIG...   load configuration files with the engine's reader and report errors\n"
    "  eval [SETUP]      apply every item once, show each check and the readiness\n"
    "  reg VERB ...      query, add, delete, import or export registry keys of a setup's hive\n"
    "\n"
    "'vantrel <command> --help' describes a command. Exit codes: 0 done, 1 negative answer\n"
    "(NOT_READY, invalid configuration, missing key), 2 bad command line, 3 setup or engine error.\n";

}  // namespace

void PrintError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "vantrel %s: %s\n", command.c_str(), message.c_str());
}

bool TakeSecondsOption(Args& args, const std::string& command, const std::string& name, double& seconds)
{
    std::string value;
    if (!args.Option(name, value)) return true;
    double parsed = 0;
    if (standalone::ParseIniDouble(value, parsed) && parsed > 0) {
        seconds = parsed;
        return true;
    }
    PrintError(command, name + " needs a number of seconds above 0, not '" + value + "'");
    return false;
}

std::string DefaultSetupFolder()
{
    std::error_code ec;
#ifdef VANTREL_EXAMPLES_DIR
    if (std::filesystem::is_regular_file(std::filesystem::path(VANTREL_EXAMPLES_DIR) / "host.ini", ec))
        return VANTREL_EXAMPLES_DIR;
#endif
#ifdef VANTREL_INSTALLED_EXAMPLES_DIR
    if (std::filesystem::is_regular_file(std::filesystem::path(VANTREL_INSTALLED_EXAMPLES_DIR) / "host.ini", ec))
        return VANTREL_INSTALLED_EXAMPLES_DIR;
#endif
    return std::string();
}

}  // namespace cli
}  // namespace VTL

namespace {

// The arguments as UTF-8. On Windows argv is in the local code page, which cannot hold every name: the
// wide command line is read instead. Output is written as it is on every platform (lines end in \n).
std::vector<std::string> Arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; wide && i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        out.push_back(arg);
    }
    if (wide) ::LocalFree(wide);
    return out;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace VTL::cli;
    VTL::standalone::TraceWriter::NameThisThread("main");
    std::vector<std::string> args = Arguments(argc, argv);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        if (command == "help" && !args.empty()) {
            std::vector<std::string> help{"--help"};
            const std::string& c = args.front();
            if (c == "run") return RunCommand(help);
            if (c == "check") return CheckCommand(help);
            if (c == "eval") return EvalCommand(help);
            if (c == "reg") return RegCommand(help);
        }
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("vantrel %s\n", VANTREL_VERSION);
        return kExitOk;
    }
    if (command == "run") return RunCommand(args);
    if (command == "check") return CheckCommand(args);
    if (command == "eval") return EvalCommand(args);
    if (command == "reg") return RegCommand(args);
    std::fprintf(stderr, "vantrel: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
}
