// Local time on Windows. The zone is the system's own (its time-zone data, with the rules of each year, so
// daylight saving and half-hour zones come out exact) unless a POSIX TZ rule is in force: the Env's zone
// setting, or else the TZ variable the process started with. Such a rule ("CET-1CEST,M3.5.0,
// M10.5.0/3", "IST-5:30") is read with Boost.DateTime's POSIX zone, since the C runtime of Windows knows
// only the United States' rules for it.
//
// Every conversion goes through one function, the offset east of UTC at a moment; the broken-down
// forms are computed from it with the civil calendar, so both sources give the same answers as the
// C library does elsewhere.
#include "platform/win32/win32.h"

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/make_shared.hpp>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace VTL {
namespace platform {
namespace os {

namespace {

std::mutex g_tzMutex;
bool g_initialised = false;
std::string g_originalTz;                                         // the TZ the process started with
std::map<std::string, boost::local_time::time_zone_ptr> g_rules;  // read rules by text; null: not a rule

constexpr std::int64_t kEpochDifference = 116444736000000000LL;  // 1601 to 1970 in 100 ns

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since 1970 of a broken-down time read as UTC, its fields normalised as mktime does.
std::int64_t SecondsOfFields(const std::tm& tm)
{
    std::int64_t year = 1900LL + tm.tm_year;
    std::int64_t month = tm.tm_mon;
    year += month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month + 1), 1) + (tm.tm_mday - 1);
    return days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

bool FieldsOfSeconds(std::int64_t s, std::tm& out)
{
    std::int64_t days = s / 86400;
    std::int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // civil_from_days
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    if (y - 1900 > INT_MAX || y - 1900 < INT_MIN) return false;
    out = std::tm{};
    out.tm_year = static_cast<int>(y - 1900);
    out.tm_mon = static_cast<int>(m - 1);
    out.tm_mday = static_cast<int>(d);
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest % 3600 / 60);
    out.tm_sec = static_cast<int>(rest % 60);
    out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    return true;
}

// Boost's POSIX zone takes the offsets with the sign the other way round from POSIX ("EST-5" for UTC-5):
// the rule's offsets (standard, and daylight saving's when given) are turned round for it. The times of
// the change ("/3") are times of day and stay.
std::string BoostRule(const std::string& tz)
{
    std::string out;
    std::size_t i = 0;
    for (int field = 0; field < 2 && i < tz.size(); ++field) {
        // The zone's name: letters, or anything within <...>.
        const std::size_t nameStart = i;
        if (tz[i] == '<') {
            const std::size_t close = tz.find('>', i);
            i = close == std::string::npos ? tz.size() : close + 1;
        } else {
            while (i < tz.size() && std::isalpha(static_cast<unsigned char>(tz[i]))) ++i;
        }
        out.append(tz, nameStart, i - nameStart);
        if (i >= tz.size() || tz[i] == ',') break;
        // Its offset: [+-]hh[:mm[:ss]].
        if (tz[i] == '-') {
            out += '+';
            ++i;
        } else if (tz[i] == '+') {
            out += '-';
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(tz[i]))) {
            out += '-';
        } else {
            continue;  // a daylight-saving name without an offset: the next field starts here
        }
        while (i < tz.size() && (std::isdigit(static_cast<unsigned char>(tz[i])) || tz[i] == ':')) out += tz[i++];
    }
    out.append(tz, i, std::string::npos);
    return out;
}

boost::local_time::time_zone_ptr ParseRule(const std::string& tz)
{
    try {
        return boost::make_shared<boost::local_time::posix_time_zone>(BoostRule(tz));
    } catch (...) {
        return boost::local_time::time_zone_ptr();  // not a rule this layer reads: the system's zone
    }
}

// The rule of `timeZone` (empty: the process's TZ); null for the system's zone. REQUIRES: g_tzMutex.
boost::local_time::time_zone_ptr RuleLocked(const std::string& timeZone)
{
    if (!g_initialised) {
        g_initialised = true;
        const char* tz = std::getenv("TZ");
        if (tz) g_originalTz = tz;
    }
    const std::string& text = timeZone.empty() ? g_originalTz : timeZone;
    if (text.empty()) return boost::local_time::time_zone_ptr();
    auto it = g_rules.find(text);
    if (it == g_rules.end()) it = g_rules.emplace(text, ParseRule(text)).first;
    return it->second;
}

struct Offsets {
    long utcOffset;   // seconds east of UTC at the moment
    long stdOffset;   // the zone's standard offset in that year
};

bool OffsetsAt(const boost::local_time::time_zone_ptr& rule, std::int64_t t, Offsets& out)
{
    if (rule) {
        using namespace boost::posix_time;
        try {
            const ptime utc = from_time_t(0) + hours(static_cast<long>(t / 3600)) + seconds(static_cast<long>(t % 3600));
            boost::local_time::local_date_time ldt(utc, rule);
            out.stdOffset = static_cast<long>(rule->base_utc_offset().total_seconds());
            out.utcOffset = out.stdOffset + (ldt.is_dst() ? static_cast<long>(rule->dst_offset().total_seconds()) : 0);
            return true;
        } catch (...) {
            return false;
        }
    }
    const std::int64_t ft = t * 10000000 + kEpochDifference;
    if (ft < 0) return false;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(ft & 0xFFFFFFFF);
    f.dwHighDateTime = static_cast<DWORD>(ft >> 32);
    SYSTEMTIME utc, local;
    if (!::FileTimeToSystemTime(&f, &utc)) return false;
    // The zone's rules for that year (a zone's daylight-saving dates and offsets change over the years).
    DYNAMIC_TIME_ZONE_INFORMATION dynamic;
    if (::GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
    TIME_ZONE_INFORMATION rules;
    if (!::GetTimeZoneInformationForYear(utc.wYear, &dynamic, &rules)) {
        if (::GetTimeZoneInformation(&rules) == TIME_ZONE_ID_INVALID) return false;
    }
    if (!::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) return false;
    std::tm lt{};
    lt.tm_year = local.wYear - 1900;
    lt.tm_mon = local.wMonth - 1;
    lt.tm_mday = local.wDay;
    lt.tm_hour = local.wHour;
    lt.tm_min = local.wMinute;
    lt.tm_sec = local.wSecond;
    out.utcOffset = static_cast<long>(SecondsOfFields(lt) - t);
    out.stdOffset = -(rules.Bias + rules.StandardBias) * 60L;
    return true;
}

}  // namespace

bool LocalTime(const std::string& timeZone, std::time_t t, std::tm& out)
{
    std::lock_guard<std::mutex> g(g_tzMutex);
    Offsets o;
    if (!OffsetsAt(RuleLocked(timeZone), t, o) || !FieldsOfSeconds(static_cast<std::int64_t>(t) + o.utcOffset, out)) {
        return false;
    }
    out.tm_isdst = o.utcOffset != o.stdOffset ? 1 : 0;
    return true;
}

bool UtcTime(std::time_t t, std::tm& out)
{
    if (!FieldsOfSeconds(static_cast<std::int64_t>(t), out)) return false;
    out.tm_isdst = 0;
    return true;
}

long UtcOffsetSeconds(const std::string& timeZone, std::time_t t)
{
    std::lock_guard<std::mutex> g(g_tzMutex);
    Offsets o;
    return OffsetsAt(RuleLocked(timeZone), t, o) ? o.utcOffset : 0;
}

std::time_t MakeLocalTime(const std::string& timeZone, std::tm& local)
{
    std::int64_t t;
    {
        std::lock_guard<std::mutex> g(g_tzMutex);
        const boost::local_time::time_zone_ptr rule = RuleLocked(timeZone);
        const std::int64_t wall = SecondsOfFields(local);
        // The offsets in force a day before and after; a zone changes its offset at most once between.
        // A moment t reads as `wall` when wall - t is the offset at t. Two such moments: the local time
        // falls twice, and tm_isdst chooses as mktime does (the earlier one when it says nothing); none:
        // it falls into the gap of a change and is moved on by the change, read with the offset before.
        Offsets before, after;
        if (!OffsetsAt(rule, wall - 86400, before) || !OffsetsAt(rule, wall + 86400, after)) return -1;
        std::int64_t found[2];
        bool dst[2];
        int count = 0;
        for (long offset : {before.utcOffset, after.utcOffset}) {
            Offsets at;
            const std::int64_t candidate = wall - offset;
            if (count == 1 && candidate == found[0]) continue;
            if (OffsetsAt(rule, candidate, at) && at.utcOffset == offset) {
                found[count] = candidate;
                dst[count] = at.utcOffset != at.stdOffset;
                ++count;
            }
        }
        if (count == 0) {
            t = wall - before.utcOffset;
        } else if (count == 2 && local.tm_isdst >= 0 && dst[1] == (local.tm_isdst > 0) && dst[0] != dst[1]) {
            t = found[1];
        } else {
            t = found[0];
        }
    }
    if (!LocalTime(timeZone, static_cast<std::time_t>(t), local)) return -1;
    return static_cast<std::time_t>(t);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
