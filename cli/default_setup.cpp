// The setup the commands use when none is given: the example setup bundled with this binary.
// A binary in the build tree uses the source tree's examples/ (named in the file vantrel-setup beside
// it, which is never installed). An installed binary uses <prefix>/share/vantrel/examples, found from
// where the binary lies, so an installed tree can be moved; as the commands write state into the setup
// (hive, trace, alarm log) and the installed folder is not a user's to write, it is first copied to
// $XDG_STATE_HOME/vantrel/examples (~/.local/state/vantrel/examples), once: the copy is the user's from
// then on, and deleting it starts afresh.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <system_error>

#include "cli/commands.h"

#include "platform/program.h"
#include "platform/utf8_path.h"

namespace VTL {
namespace cli {

namespace {

namespace fs = std::filesystem;

bool IsSetup(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(folder / "host.ini", ec);
}

fs::path ExecutableFolder()
{
    return platform::PathFromUtf8(platform::ProgramFolder());
}

fs::path UserStateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return fs::path(state) / "vantrel";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "state" / "vantrel";
    return fs::path();
}

// Copies the installed setup to the user's state folder unless a copy is there; built beside it and
// renamed into place, so a command started at the same time never sees half a copy.
std::string UserCopyOf(const fs::path& installed)
{
    const fs::path base = UserStateFolder();
    if (base.empty()) {
        PrintError("setup", "neither XDG_STATE_HOME nor HOME is set: no place to copy the bundled examples/ to");
        return std::string();
    }
    const fs::path copy = base / "examples";
    if (IsSetup(copy)) return platform::Utf8Of(copy);
    std::error_code ec;
    fs::create_directories(base, ec);
    const fs::path part = base / ("examples.part-" + std::to_string(std::random_device()()));
    fs::copy(installed, part, fs::copy_options::recursive, ec);
    if (!ec) fs::permissions(part, fs::perms::owner_all, fs::perm_options::add, ec);
    if (!ec) fs::rename(part, copy, ec);
    if (ec && !IsSetup(copy)) {
        PrintError("setup", "cannot copy the bundled examples/ to " + platform::Utf8Of(copy) + ": " + ec.message());
        fs::remove_all(part, ec);
        return std::string();
    }
    fs::remove_all(part, ec);
    return platform::Utf8Of(copy);
}

}  // namespace

std::string DefaultSetupFolder()
{
    const fs::path here = ExecutableFolder();
    if (here.empty()) return std::string();
    std::ifstream marker(here / "vantrel-setup");
    std::string source;
    if (marker && std::getline(marker, source) && IsSetup(platform::PathFromUtf8(source))) return source;
#ifdef VANTREL_INSTALLED_EXAMPLES_FROM_BINDIR
    const fs::path installed = (here / VANTREL_INSTALLED_EXAMPLES_FROM_BINDIR).lexically_normal();
    if (IsSetup(installed)) return UserCopyOf(installed);
#endif
    return std::string();
}

}  // namespace cli
}  // namespace VTL
