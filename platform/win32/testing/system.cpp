#include "platform/testing/system.h"

namespace VTL {
namespace testing {

bool SystemIsWindows() { return true; }

std::string ProgramFile(const std::string& path) { return path + ".exe"; }

// Ctrl-C and Ctrl-Break reach a console program only from its own console.
bool HasSignals() { return false; }
int StopSignal(bool) { return 0; }
int ScanSignal() { return 0; }

bool MakeFifo(const std::string&) { return false; }
void ReleaseFifoReaders(const std::string&) {}

// A file's rights are its access list here, not an owner's mode bits.
bool IsPrivileged() { return false; }
int RunWithoutRoot(const std::function<int()>&) { return -1; }

}  // namespace testing
}  // namespace VTL
