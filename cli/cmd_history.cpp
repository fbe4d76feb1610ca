// vantrel history: what vantrel run wrote in a setup's journal, oldest first, as text or as the journal's
// own JSON lines, optionally only what happened since a time.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "platform/utf8_path.h"
#include "cli/run_journal.h"
#include "cli/session.h"
#include "host/standalone/journal.h"
#include "host/standalone/trace_writer.h"
#include "platform/env.h"

namespace VTL {
namespace cli {

namespace {

// The forms of TIME listed here are those that ParseTime and ParseAge accept, so the text and the
// two parsers have to change together.
const char kFooter[] =
    "Prints the journal that vantrel run keeps in the setup folder SETUP (default: the bundled\n"
    "examples/), in SETUP/state/journal.jsonl and its rotated files: every state, failure, alarm,\n"
    "fluidics request, repair, reload and invalid configuration, oldest first, times in local time.\n"
    "\n"
    "TIME is a local date and time (2026-12-24T18:00, 2026-12-24 18:00:05), one in UTC or with an offset\n"
    "(2026-12-24T17:00Z, 2026-12-24T18:00+01:00), a date (2026-12-24), or an age (90s, 10m, 2h, 7d).\n"
    "\n"
    "Exit code: 0 done (also when there is no journal yet), 2 bad command line, 3 the journal cannot be\n"
    "read.";

// Filled by the option parser through the references bound in DefineHistoryCommand. `since` stays
// as text because History tries it first as a time and then as an age.
struct HistoryArgs {
    bool json = false;
    TextOption since;
    std::vector<std::string> positional;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counts years from March, so January and February belong to the year before and a leap day is
    // the last day of its year.
    y -= m <= 2;
    // An era is 400 years. Taking 399 off a negative year makes the truncating division round
    // down, which keeps the year of the era within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March, which is 0. For 29 February the month term is 11, (153 * 11 +
    // 2) / 5 is 337, and 337 + 29 - 1 gives 365. Adding -3 to an unsigned month wraps to the right
    // small number.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 the year becomes 1969, era 4, year of the era 369, day 306: 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly `n` digits starting at `at` and checks the length before it touches the text.
// After a failure on a non-digit `value` holds a partial number, so callers use it only when the
// result is true.
bool Digits(const std::string& s, std::size_t at, std::size_t n, int& value)
{
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        // isdigit is undefined for negative values, which a plain char of a non-ASCII byte can be,
        // hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

// Milliseconds since 1970 of an ISO 8601 time as described in the help; false when it is not one.
bool ParseTime(const std::string& text, long long& ms)
{
    int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
    // The length test comes before text[4] and text[7] are read, and month and day are checked
    // only after Digits has set them.
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // `at` is the cursor from here on: 10 is just past the date, and 16 just past a time such as
    // T18:00. Whatever is left after the time must be a zone.
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        if (!Digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, minute))
            return false;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, second)) return false;
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                std::size_t n = 0;
                int digit;
                // Keeps milliseconds and drops finer digits: ".1239" gives 123. The loop after it
                // pads short fractions, so ".5" gives 500.
                for (++at; at < text.size() && Digits(text, at, 1, digit); ++at, ++n)
                    if (n < 3) millis = millis * 10 + digit;
                if (n == 0) return false;
                for (; n < 3; ++n) millis *= 10;
            }
        }
        // Second 60 is let through for a leap second.
        if (hour > 23 || minute > 59 || second > 60) return false;
    }
    // Nothing follows the date or time, so it is local time. tm counts years from 1900 and months
    // from 0, and tm_isdst -1 leaves it to the conversion to find out whether daylight saving
    // applies.
    if (at == text.size()) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        const std::time_t t = platform::GetEnv().MakeLocalTime(local);
        if (t == static_cast<std::time_t>(-1)) return false;
        ms = static_cast<long long>(t) * 1000 + millis;
        return true;
    }
    long long offset = 0;
    if (text[at] == 'Z' && at + 1 == text.size()) {
        offset = 0;
    } else if (text[at] == '+' || text[at] == '-') {
        int oh, om = 0;
        // The minutes and the colon may be missing: +01:00, +0100 and +01 all give one hour.
        if (!Digits(text, at + 1, 2, oh)) return false;
        std::size_t end = at + 3;
        if (end < text.size() && text[end] == ':') ++end;
        if (end < text.size()) {
            if (!Digits(text, end, 2, om) || end + 2 != text.size()) return false;
        }
        offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
    } else {
        return false;
    }
    // The offset is subtracted to reach UTC: 18:00+01:00 is 64800 - 3600 = 61200 seconds into the
    // day, which is 17:00.
    const long long seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    ms = seconds * 1000 + millis;
    return true;
}

namespace {

// "90s", "10m", "2h", "7d": that long before now.
bool ParseAge(const std::string& text, long long nowMs, long long& ms)
{
    if (text.size() < 2) return false;
    long long n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Checking the bound before multiplying keeps `n` at about a thousand million at most;
        // even in days, that many milliseconds fit in 64 bits.
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || n > 100000000) return false;
        n = n * 10 + (text[i] - '0');
    }
    long long unit;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return false;
    }
    // "10m" is 10 * 60 * 1000, so 600000 ms before now.
    ms = nowMs - n * unit * 1000;
    return true;
}

// A field as one line of text (a message's lines joined by " | ").
std::string Str(const nlohmann::json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || it->is_null()) return std::string();
    // A value that is not a string is shown as its JSON text, so the number 3 becomes "3". A
    // missing or null field has already returned as empty.
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dropping the carriage return lets "a\r\nb" become "a | b", the same as with a bare line
        // feed.
        if (text[i] == '\r') continue;
        out += text[i] == '\n' ? std::string(" | ") : std::string(1, text[i]);
    }
    return out;
}

// One line of text for a journal entry.
std::string Describe(const nlohmann::json& e)
{
    const std::string event = Str(e, "event");
    if (event == "state") {
        std::string text = Str(e, "readiness") + "  LED " + Str(e, "led");
        // The item and the message are added only when the entry has them.
        if (!Str(e, "translation_id").empty()) text += "  " + Str(e, "translation_id");
        if (!Str(e, "message").empty()) text += "  " + Str(e, "message");
        return text;
    }
    if (event == "failure") return Str(e, "description") + ": " + Str(e, "text");
    if (event == "alarm") return "Telvo alarm: " + Str(e, "text");
    if (event == "fluidics") return "the engine asked to make the fluidics safe";
    if (event == "repair")
        return Str(e, "file").empty() ? "automatic repair requested" : Str(e, "file") + " sets " + Str(e, "sets");
    if (event == "reload") return "configuration changed, reloading " + Str(e, "configuration");
    if (event == "configuration_loaded")
        return "configuration loaded (" + Str(e, "attempts") + " attempt" + (Str(e, "attempts") == "1" ? ")" : "s)");
    if (event == "invalid_configuration") return "invalid configuration: " + Str(e, "reason");
    if (event == "started") return "vantrel run started on " + Str(e, "setup");
    if (event == "stopped") return "vantrel run stopped";
    // An event without wording of its own is printed as its whole JSON, so a new kind of entry
    // still shows up.
    return e.dump();
}


// Settles the arguments, reads the journal's lines in one go, then filters and prints them in the
// order read. Nothing is written to the journal.
int History(const HistoryArgs& args)
{
    const bool json = args.json;
    const std::string since = args.since.value;
    const bool hasSince = args.since.Given();
    const long long nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    long long sinceMs = 0;
    // The two forms cannot be confused: a time needs '-' as its fifth character, while an age is
    // digits and one unit letter.
    if (hasSince && !ParseTime(since, sinceMs) && !ParseAge(since, nowMs, sinceMs)) {
        PrintError("history", "--since needs a time (2026-12-24T18:00, 2026-12-24T17:00Z) or an age (10m, 2h), not '" +
                                  since + "'");
        return kExitUsage;
    }
    std::string folder, error;
    if (!SetupFolder(args.positional, folder, error)) {
        PrintError("history", error);
        return kExitUsage;
    }
    // The overload with an error code does not throw; a folder that cannot be examined is reported
    // like one that is not there.
    std::error_code ec;
    if (!std::filesystem::is_directory(platform::PathFromUtf8(folder), ec)) {
        PrintError("history", folder + " is not a setup folder");
        return kExitSetup;
    }
    const std::string path = RunJournal::PathFor(folder);
    std::vector<std::string> lines;
    if (!standalone::Journal::ReadLines(path, lines, error)) {
        PrintError("history", error);
        return kExitSetup;
    }
    // Tested after the read, so a read error gives its own exit code, while a setup without a
    // journal is only a notice and counts as done.
    if (standalone::Journal::Files(path).empty()) {
        PrintError("history", "no journal yet in " + path + " (vantrel run writes it)");
        return kExitOk;
    }
    std::size_t unreadable = 0;
    for (const std::string& line : lines) {
        // With exceptions turned off, a damaged line yields a discarded value. It is counted and
        // skipped, and the rest of the journal is still shown.
        const nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
        long long at = 0;
        if (e.is_discarded() || !e.is_object() || !ParseTime(Str(e, "time"), at)) {
            ++unreadable;
            continue;
        }
        // An entry exactly at the given time is kept, as the help says "at or after".
        if (hasSince && at < sinceMs) continue;
        // JSON output repeats the stored line unchanged, without writing it anew. In the text form
        // 1500 ms is split into 1 s and 500 ms, and the column of 21 fits "invalid_configuration",
        // the longest event name that Describe knows.
        if (json) std::printf("%s\n", line.c_str());
        else std::printf("%s  %-21s %s\n", standalone::TraceWriter::TimeStamp(static_cast<std::time_t>(at / 1000), static_cast<int>(at % 1000)).c_str(), Str(e, "event").c_str(), Describe(e).c_str());
    }
    if (unreadable > 0) PrintError("history", std::to_string(unreadable) + " line(s) of the journal are not events; left out");
    return kExitOk;
}

}  // namespace

Command DefineHistoryCommand(CLI::App& app)
{
    auto args = std::make_shared<HistoryArgs>();
    app.footer(kFooter);
    AddTextOption(app, args->since, "--since", "TIME", "only what happened at or after TIME");
    app.add_flag("--json", args->json, "the journal's own lines, one JSON object per line");
    app.add_option("SETUP", args->positional, "the setup folder (default: the bundled examples/)")->type_name("");
    Command command;
    // Capturing the shared pointer by value keeps the parsed options alive until the command runs.
    command.run = [args](const std::vector<std::string>&) { return History(*args); };
    return command;
}

}  // namespace cli
}  // namespace VTL
