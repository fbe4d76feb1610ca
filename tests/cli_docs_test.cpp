// The man page and the bash completion script, made from the command's help when it is built: both
// know every command and option the binary knows. The fleet guide's Prometheus files pass promtool.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

const char* const kCommands[] = {"run", "check", "eval", "reg"};

// The options of `command`, from its help.
std::vector<std::string> OptionsOf(const std::string& command)
{
    const std::string help = RunVantrel({"help", command}).out;
    std::vector<std::string> options;
    const std::regex option("\n  (?:-h,)?(--[a-z0-9-]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        options.push_back((*it)[1]);
    return options;
}

// What bash completes for the words, the last one being completed.
std::string Complete(const std::string& words)
{
    const std::string script = std::string(VANTREL_BINARY_DIR) + "/cli/vantrel.bash-completion";
    const std::string command = "source " + script + "; COMP_WORDS=(" + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vantrel; echo \"${COMPREPLY[*]}\"";
    ChildProcess bash("/bin/bash", {"-c", command}, ChildProcess::Options());
    bash.Wait();
    return bash.Out();
}

// Runs promtool with `args`; its exit code, with what it wrote in `output`.
int Promtool(const std::vector<std::string>& args, std::string& output)
{
    ChildProcess promtool("/usr/bin/promtool", args, ChildProcess::Options());
    const int code = promtool.Wait();
    output = promtool.Out() + promtool.Err();
    return code;
}

TEST(CliDocs, TheManPageDescribesEveryCommandAndOption)
{
    if (SystemIsWindows()) GTEST_SKIP() << "not in the Windows build: help2man makes them by running the command, so a cross build has none";
    const std::string page = ReadText(std::string(VANTREL_BINARY_DIR) + "/cli/vantrel.1");
    ASSERT_NE(page.find(".TH VANTREL \"1\""), std::string::npos) << page.substr(0, 200);
    EXPECT_NE(page.find(".SH COMMANDS"), std::string::npos);
    for (const char* command : kCommands) {
        EXPECT_NE(page.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
        for (const std::string& option : OptionsOf(command))
            EXPECT_NE(page.find(option), std::string::npos) << command << " " << option;
    }
    // Backslashes of the help reach the page as roff's escape, so the page shows them.
    EXPECT_NE(page.find("HKLM\\eSOFTWARE\\eBrevant"), std::string::npos);
}

TEST(CliDocs, BashCompletesCommandsOptionsVerbsAndTypes)
{
    if (SystemIsWindows()) GTEST_SKIP() << "not in the Windows build: help2man makes them by running the command, so a cross build has none";
    EXPECT_EQ(Complete("vantrel ch"), "check\n");
    for (const char* command : kCommands)
        for (const std::string& option : OptionsOf(command))
            EXPECT_NE(Complete(std::string("vantrel ") + command + " " + option).find(option), std::string::npos)
                << command << " " << option;
    EXPECT_EQ(Complete("vantrel eval --l"), "--live --language\n");
    EXPECT_EQ(Complete("vantrel reg --hive x.db ex"), "export\n");
    EXPECT_EQ(Complete("vantrel reg add KEY /t REG_D"), "REG_DWORD\n");
}

// The fleet guide's YAML blocks as files: each block opens with a comment naming its file, and every
// /etc/prometheus/ path, in names and contents, is moved into `dir`.
std::vector<std::string> WriteFleetFiles(const ScratchFolder& dir)
{
    const std::string guide = ReadText(std::string(VANTREL_SOURCE_DIR) + "/docs/fleet.md");
    const std::regex block("```yaml\n# (?:/etc/prometheus/)?([^\n]+)\n([\\s\\S]*?)```");
    std::vector<std::string> files;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string text = std::regex_replace((*it)[2].str(), std::regex("/etc/prometheus/"), dir / "");
        const std::string file = dir / (*it)[1].str();
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteText(file, text);
        files.push_back(file);
    }
    return files;
}

TEST(CliDocs, TheFleetGuidesScrapeConfigurationAndRulesPassPromtool)
{
    if (SystemIsWindows()) GTEST_SKIP() << "promtool checks the fleet guide on the build machine";
    ScratchFolder dir;
    ASSERT_EQ(WriteFleetFiles(dir).size(), 3u);
    // check config also reads the rule files and the target files its globs match.
    std::string out;
    EXPECT_EQ(Promtool({"check", "config", dir / "prometheus.yml"}, out), 0) << out;
    EXPECT_EQ(Promtool({"check", "rules", dir / "vantrel-rules.yml"}, out), 0) << out;
}

}  // namespace
}  // namespace testing
}  // namespace VTL
