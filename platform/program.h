// What the operating system tells a program about itself: its arguments as UTF-8 and the folder its
// executable lies in. For the command's main(); the engine never calls these.
//
// Thread-safety: call from main() before other threads start.
#pragma once

#include <string>
#include <vector>

namespace VTL {
namespace platform {

// The program's arguments, argv[0] included, as UTF-8. POSIX passes argc/argv through; Windows reads
// the wide command line, since argv there is in the local code page and cannot hold every name. Also
// makes standard output and error write lines as they are (\n, not \r\n) on every platform.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The folder of the running executable, or empty when the system cannot tell.
std::string ProgramFolder();

}  // namespace platform
}  // namespace VTL
