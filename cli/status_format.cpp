/*
 * Renders one engine snapshot either as metrics text, appended line by line to a buffer, or as a
 * JSON tree that is dumped at the end. The two differ on values that do not exist yet: the metrics
 * mostly leave the sample out, while the JSON keeps the key and writes null. Snapshot times are in
 * seconds and are multiplied by 1000 on their way into UtcTime.
 */
#include "cli/status_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "platform/env.h"

namespace VTL {
namespace cli {

namespace {

// A label value as the exposition format escapes it: backslash, double quote and line feed.
std::string LabelValue(const std::string& text)
{
    // One pass over the input means a backslash added here is never escaped again, as could happen
    // with one replacement after another: a"b becomes a\"b.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// A sample value: integers as they are, other numbers with enough digits to come back the same.
std::string Number(double v)
{
    // These two go first because printf has its own spellings for them, such as nan and inf.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char text[40];
    // Below 1e15 a whole number has at most 15 digits, so it prints exactly, without exponent or
    // decimal point, and fits the buffer.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    // The shortest of 15, 16 or 17 digits that reads back as the same number.
    for (int digits = 15; digits <= 17; ++digits) {
        // 0.1 stops at 15 digits as "0.1", while 0.1 + 0.2 needs all 17: "0.30000000000000004".
        // Seventeen digits are enough for any finite IEEE double, so the last try always holds.
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

// Collects the text in call order. The format wants a family's samples together under its header,
// so call Family once, then all of its Sample calls, before starting the next family.
class Exposition {
public:
    void Family(const char* name, const char* type, const char* help)
    {
        // The help text is written unescaped, so it must hold no line feed or backslash.
        m_text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, double value)
    {
        // Labels arrive already joined and escaped, without braces: kind="scan" gives
        // name{kind="scan"} 1. An empty string drops the braces.
        m_text += name;
        if (!labels.empty()) m_text += "{" + labels + "}";
        m_text += " " + Number(value) + "\n";
    }
    std::string Text() const { return m_text; }

private:
    std::string m_text;
};

// The per-item families share this one label set, so a query can match an item's samples across
// them. Only the translation id needs escaping; the number and the kind cannot contain a special
// character.
std::string ItemLabels(const ItemStatus& item)
{
    return "translation_id=\"" + LabelValue(item.translationId) + "\",number=\"" + std::to_string(item.number) +
           "\",kind=\"" + (item.periodic ? "periodic" : "scan") + "\"";
}

}  // namespace

std::string UtcTime(long long ms)
{
    // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
    // ms, (-1 - 999) / 1000 is -1 second, which leaves -1 + 1000 = 999 ms: 23:59:59.999 of the day
    // before. The remainder therefore stays within 0 to 999.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    platform::GetEnv().UtcTime(seconds, tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms - seconds * 1000LL));
    return text;
}

std::string MetricsText(const StatusSnapshot& s)
{
    Exposition m;
    m.Family("vantrel_up", "gauge", "1 while the engine is started.");
    m.Sample("vantrel_up", "", s.started ? 1 : 0);
    m.Family("vantrel_ready", "gauge", "1 when the last evaluated health is READY, 0 when NOT_READY.");
    m.Sample("vantrel_ready", "", s.ready ? 1 : 0);
    m.Family("vantrel_state", "gauge", "What the state observers got: 0 while healthy, else the failing item's LED code.");
    m.Sample("vantrel_state", "", s.state);
    m.Family("vantrel_current_failure", "gauge",
             "1 for the translation id the engine publishes as its current failure (none while healthy).");
    // While healthy the family has a header but no sample, so the series ends when the failure
    // clears instead of dropping to 0.
    if (!s.translationId.empty())
        m.Sample("vantrel_current_failure", "translation_id=\"" + LabelValue(s.translationId) + "\"", 1);

    m.Family("vantrel_configuration_state", "gauge", "1 for the configuration's state, 0 for the others.");
    // Each state gets its own series, and the current one is 1. A state added to the enum must be
    // added to this list, or all series read 0 while it is current.
    for (ConfigurationState c : {ConfigurationState::kNotLoaded, ConfigurationState::kLoading,
                                 ConfigurationState::kLoaded, ConfigurationState::kInvalid})
        m.Sample("vantrel_configuration_state", std::string("state=\"") + ConfigurationStateName(c) + "\"",
                 s.configuration == c ? 1 : 0);

    // The items are walked again for each family, because one loop writing all metrics per item
    // would mix the families' samples.
    m.Family("vantrel_item_healthy", "gauge", "1 when the item's last result was healthy, 0 when it failed.");
    // Written even for an item that has not reported yet, so read it together with
    // vantrel_item_evaluated.
    for (const ItemStatus& i : s.items) m.Sample("vantrel_item_healthy", ItemLabels(i), i.healthy ? 1 : 0);
    m.Family("vantrel_item_evaluated", "gauge", "1 once the item reported a result since the configuration loaded.");
    for (const ItemStatus& i : s.items) m.Sample("vantrel_item_evaluated", ItemLabels(i), i.applied ? 1 : 0);
    m.Family("vantrel_item_consecutive_failures", "gauge", "Consecutive failures the item's rule counted.");
    for (const ItemStatus& i : s.items) m.Sample("vantrel_item_consecutive_failures", ItemLabels(i), i.failureCount);
    m.Family("vantrel_item_seconds_since_evaluation", "gauge", "Seconds since the item last reported a result.");
    // An item that never reported has no age; a 0 here would look like a fresh result.
    for (const ItemStatus& i : s.items)
        if (i.applied) m.Sample("vantrel_item_seconds_since_evaluation", ItemLabels(i), i.secondsSinceApplied);
    m.Family("vantrel_item_period_seconds", "gauge", "The period of a periodic item.");
    for (const ItemStatus& i : s.items)
        if (i.periodic) m.Sample("vantrel_item_period_seconds", ItemLabels(i), i.periodSeconds);

    const struct {
        const char* name;
        const char* help;
        std::uint64_t value;
    } counters[] = {
        {"vantrel_load_attempts_total", "Attempts to load the configuration file.", s.loadAttempts},
        {"vantrel_reloads_total", "Reloads of the configuration.", s.reloads},
        {"vantrel_invalid_configurations_total", "Loads that ended without a configuration.", s.invalidConfigurations},
        {"vantrel_log_lines_total", "Log lines the engine wrote for failures.", s.logLines},
        {"vantrel_telvo_alarms_total", "Telvo alarms raised.", s.telvoAlarms},
        {"vantrel_fluidics_requests_total", "Requests to make the fluidics safe.", s.fluidicsRequests},
    };
    for (const auto& c : counters) {
        m.Family(c.name, "counter", c.help);
        m.Sample(c.name, "", static_cast<double>(c.value));
    }

    m.Family("vantrel_pass_duration_seconds", "histogram", "How long periodic passes took.");
    // The snapshot counts passes per bucket, but the format wants each bucket to include the
    // smaller ones: counts 3, 2, 1 with bounds 0.1 and 1 come out as 3, 5, 6. This relies on
    // counts having one entry more than bounds, the last being +Inf.
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < s.passes.counts.size(); ++b) {
        cumulative += s.passes.counts[b];
        const std::string le = b < s.passes.bounds.size() ? Number(s.passes.bounds[b]) : "+Inf";
        m.Sample("vantrel_pass_duration_seconds_bucket", "le=\"" + le + "\"", static_cast<double>(cumulative));
    }
    // A histogram needs its +Inf bucket even when no counts exist.
    if (s.passes.counts.empty()) m.Sample("vantrel_pass_duration_seconds_bucket", "le=\"+Inf\"", 0);
    m.Sample("vantrel_pass_duration_seconds_sum", "", s.passes.totalSeconds);
    // Uses the running sum, not passes.passes, so the count always equals the +Inf bucket, as the
    // format requires.
    m.Sample("vantrel_pass_duration_seconds_count", "", static_cast<double>(cumulative));
    return m.Text();
}

std::string StatusJson(const StatusSnapshot& s)
{
    using nlohmann::json;
    // Stays null while there is no failure, so the key is present in every answer.
    json failure = nullptr;
    if (!s.translationId.empty()) {
        failure = {{"translation_id", s.translationId},
                   {"led", s.state},
                   {"tv_start_error_action", s.tvStartErrorActionId},
                   {"message", s.message},
                   {"advice", s.advice},
                   {"english_message", s.englishMessage},
                   {"english_advice", s.englishAdvice}};
    }
    // Made an array explicitly: with no items it prints as [], where a default json value would
    // print as null.
    json items = json::array();
    for (const ItemStatus& i : s.items) {
        json checks = json::array();
        for (const CheckStatus& c : i.checks) {
            // A check that has not been applied has a null result, which keeps it apart from a
            // failed one; value depends on hasValue alone.
            checks.push_back({{"subject", c.subject},
                              {"test", c.test},
                              {"applied", c.applied},
                              {"value", c.hasValue ? json(c.value) : json(nullptr)},
                              {"result", c.applied ? json(StateText(c.result)) : json(nullptr)}});
        }
        // The period is null for a scan item. State and both times are null until the item has
        // reported, while the failure counts are written regardless.
        json item = {{"number", i.number},
                     {"translation_id", i.translationId},
                     {"kind", i.periodic ? "periodic" : "scan"},
                     {"period_seconds", i.periodic ? json(i.periodSeconds) : json(nullptr)},
                     {"state", i.applied ? json(StateText(i.healthy)) : json(nullptr)},
                     {"last_applied", i.applied ? json(UtcTime(static_cast<long long>(i.lastApplied) * 1000)) : json(nullptr)},
                     {"seconds_since_applied", i.applied ? json(i.secondsSinceApplied) : json(nullptr)},
                     {"failure_count", i.failureCount},
                     {"allowed_failures", i.allowedFailures},
                     {"checks", checks}};
        items.push_back(item);
    }
    json passes = {{"count", s.passes.passes},
                   {"total_seconds", s.passes.totalSeconds},
                   {"longest_seconds", s.passes.longestSeconds}};
    json out = {{"time", UtcTime(static_cast<long long>(s.time) * 1000)},
                {"started", s.started},
                {"readiness", s.readiness},
                {"state", s.state},
                {"current_failure", failure},
                {"configuration", {{"state", ConfigurationStateName(s.configuration)}, {"path", s.configurationPath}}},
                {"counters",
                 {{"load_attempts", s.loadAttempts},
                  {"reloads", s.reloads},
                  {"invalid_configurations", s.invalidConfigurations},
                  {"log_lines", s.logLines},
                  {"telvo_alarms", s.telvoAlarms},
                  {"fluidics_requests", s.fluidicsRequests}}},
                {"passes", passes},
                {"items", items}};
    // Invalid UTF-8 from a catalog is replaced rather than failing the whole answer.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cli
}  // namespace VTL
