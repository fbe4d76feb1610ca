// Calendar time in the local time zone (the TZ variable is respected), and the UTC offset.
// Thread-safe.
#pragma once

#include <ctime>
#include <string>

namespace VTL {
namespace platform {

// Breaks `t` down as local time; false when it cannot be represented.
bool LocalTime(std::time_t t, std::tm& out);
bool UtcTime(std::time_t t, std::tm& out);
// Seconds east of UTC of local time at `t` (for example +19800 for UTC+05:30), computed exactly.
long UtcOffsetSeconds(std::time_t t);
// Calendar time of a broken-down local time (mktime); -1 when it cannot be represented.
std::time_t MakeLocalTime(std::tm& local);

// Sets the process's time zone (tests). An empty name restores the one the process started with.
void SetTimeZone(const std::string& tz);

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz) { SetTimeZone(tz); }
    ~ScopedTimeZone() { SetTimeZone(""); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
};

}  // namespace platform
}  // namespace VTL
