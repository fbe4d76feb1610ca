// Local time through the C library, which reads the zone from TZ. Envs of different zones share the one
// process zone: each call sets the zone it needs, under one lock, when it is not the one set last.
#include "platform/posix/posix.h"

#include <cstdlib>
#include <mutex>
#include <time.h>

namespace VTL {
namespace platform {
namespace os {

namespace {

std::mutex g_mutex;
bool g_started = false;
bool g_hadTz = false;
std::string g_originalTz;
std::string g_current;  // the zone set last; empty: the original one

// REQUIRES: g_mutex held.
void UseZone(const std::string& zone)
{
    if (!g_started) {
        const char* cur = std::getenv("TZ");
        g_hadTz = cur != nullptr;
        if (cur) g_originalTz = cur;
        g_started = true;
        tzset();
    }
    if (zone == g_current) return;
    if (!zone.empty()) {
        setenv("TZ", zone.c_str(), 1);
    } else if (g_hadTz) {
        setenv("TZ", g_originalTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    g_current = zone;
}

}  // namespace

bool LocalTime(const std::string& timeZone, std::time_t t, std::tm& out)
{
    std::lock_guard<std::mutex> g(g_mutex);
    UseZone(timeZone);
    return localtime_r(&t, &out) != nullptr;
}

bool UtcTime(std::time_t t, std::tm& out) { return gmtime_r(&t, &out) != nullptr; }

long UtcOffsetSeconds(const std::string& timeZone, std::time_t t)
{
    std::tm local{};
    if (!LocalTime(timeZone, t, local)) return 0;
    return local.tm_gmtoff;
}

std::time_t MakeLocalTime(const std::string& timeZone, std::tm& local)
{
    std::lock_guard<std::mutex> g(g_mutex);
    UseZone(timeZone);
    return mktime(&local);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
