// What the tests need of the operating system beyond the seam, implemented by the OS folder's testing/
// (system.cpp), so that no test outside platform/ includes a system header or branches on the platform.
// Tests only.
//
// Threads: any; RunWithoutRoot starts a process.
#pragma once

#include <functional>
#include <string>

namespace VTL {
namespace testing {

// Whether this is a Windows build: for the cases whose expected answer is the system's own (drive
// letters, network paths) and for what only the build machine checks (the man page, promtool).
bool SystemIsWindows();

// The file of the program the build makes at `path` ("<build>/cli/vantrel"): with ".exe" on Windows.
std::string ProgramFile(const std::string& path);

// Whether programs here take stop and scan signals; where not (Windows) `vantrel run` takes its typed
// commands only. The C library's numbers of those signals, 0 where there are none.
bool HasSignals();
int StopSignal(bool interrupt);  // SIGINT as Ctrl-C sends it, else SIGTERM
int ScanSignal();                // SIGUSR1

// Makes a FIFO at `path`; false where the system has none (Windows) or it fails.
bool MakeFifo(const std::string& path);
// Opens the FIFO at `path` for writing without waiting and closes it again, so that a reader blocked in
// opening it goes on (a test that found a read blocked ends it so). Nothing where there are no FIFOs.
void ReleaseFifoReaders(const std::string& path);

// Whether the process may write every file (root); false where files have no such owner (Windows).
bool IsPrivileged();
// Runs `work` in a copy of this process that gave up root (nobody's ids) and answers its result (0 to
// 255), or -1 when that could not be done (no fork, the ids could not be given up). `work` must do no more
// than a single-threaded copy of a threaded program may: its own files and memory.
int RunWithoutRoot(const std::function<int()>& work);

}  // namespace testing
}  // namespace VTL
