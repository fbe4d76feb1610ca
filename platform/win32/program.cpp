// ProgramArguments and ProgramFolder on Windows: the wide command line and the module's own path, both
// turned into UTF-8, so a name outside the local code page survives.
#include "platform/program.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(os::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::string ProgramFolder()
{
    std::wstring self(32768, L'\0');
    const ::DWORD n = ::GetModuleFileNameW(nullptr, &self[0], static_cast<::DWORD>(self.size()));
    if (n == 0 || n >= self.size()) return std::string();
    self.resize(n);
    const std::size_t slash = self.find_last_of(L"\\/");
    return os::Narrow(slash == std::wstring::npos ? std::wstring() : self.substr(0, slash));
}

}  // namespace platform
}  // namespace VTL
