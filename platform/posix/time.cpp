/*
 * Converts between time stamps and calendar time, and lets the process's time zone be switched and
 * restored. Local conversions and the switch share one mutex, because localtime_r and mktime read
 * the zone that setenv and tzset change.
 */
#include "platform/time.h"

#include <cstdlib>
#include <mutex>
#include <time.h>

namespace VTL {
namespace platform {

namespace {
std::mutex g_tzMutex;
bool g_saved = false;
bool g_hadTz = false;
std::string g_originalTz;
}  // namespace

bool LocalTime(std::time_t t, std::tm& out)
{
    std::lock_guard<std::mutex> g(g_tzMutex);
    return localtime_r(&t, &out) != nullptr;
}

bool UtcTime(std::time_t t, std::tm& out) { return gmtime_r(&t, &out) != nullptr; }

long UtcOffsetSeconds(std::time_t t)
{
    std::tm local{};
    if (!LocalTime(t, local)) return 0;
    return local.tm_gmtoff;
}

std::time_t MakeLocalTime(std::tm& local)
{
    std::lock_guard<std::mutex> g(g_tzMutex);
    return mktime(&local);
}

void SetTimeZone(const std::string& tz)
{
    std::lock_guard<std::mutex> g(g_tzMutex);
    // Only the first call saves TZ, so an empty tz later restores the original however many zones
    // were set between.
    if (!g_saved) {
        const char* cur = std::getenv("TZ");
        g_hadTz = cur != nullptr;
        if (cur) g_originalTz = cur;
        g_saved = true;
    }
    if (!tz.empty()) {
        setenv("TZ", tz.c_str(), 1);
    } else if (g_hadTz) {
        setenv("TZ", g_originalTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace platform
}  // namespace VTL
