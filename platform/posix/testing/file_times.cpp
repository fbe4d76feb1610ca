/*
 * Sets a file's access and modification times to one given moment through utimensat, and answers
 * that a POSIX build does not run under Wine.
 */
#include "platform/testing/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace VTL {
namespace testing {

bool RunningUnderWine() { return false; }

bool SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace testing
}  // namespace VTL
