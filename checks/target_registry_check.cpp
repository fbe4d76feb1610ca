/*
 * Reads one entry of the host's target registry as text and has the attached test judge it. Apply
 * stops with false when there is no test or no readable entry. Otherwise ApplyByType picks one of
 * four callbacks, which notes the value it took from the text and, except for presence, passes it
 * to the test and traces the outcome.
 */
#include "checks/target_registry_check.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "common/decimal.h"
#include "common/trace.h"
#include "host/services.h"
#include "common/text.h"

namespace VTL {

namespace {

// The leading decimal integer; 0 when there is none. A value beyond the 32-bit range saturates to
// INT_MAX or INT_MIN, as the host's runtime does, instead of being undefined.
int LeadingInteger(const std::string& text)
{
    // strtoll itself stops at the 64-bit limits, so a text with far more digits still ends up
    // beyond INT_MAX or INT_MIN and is clamped below.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// "Source" and "Temp" give the key "Source:Temp" and m_nameAt 7, so Name() points at "Temp" and
// GroupLength() is 6.
TargetRegistryCheck::TargetRegistryCheck(std::string group, std::string name)
    : m_key(group.empty() ? name : group + ":" + name),
      m_nameAt(group.empty() ? 0 : static_cast<std::uint32_t>(group.size() + 1))
{
}

std::string TargetRegistryCheck::Subject() const { return "target registry entry " + m_key; }

bool TargetRegistryCheck::Apply()
{
    const TestPtr& test = GetTest();
    if (!test) {
        // The precision in %.*s cuts m_key off before the colon; without a group it is 0 and
        // prints nothing.
        VTL_TRACE(3, "No test assoiciated with this TargetRegistry check (%.*s:%s)", GroupLength(), m_key.data(), Name());
        return false;
    }

    std::string text;
    bool found = false;
    try {
        found = CTargetRegistryClient::Instance(true, false, false).GetEntry(m_key, text);
    } catch (const std::exception&) {
        // No target registry in this process: the entry cannot be read.
        found = false;
    }
    if (!found) {
        VTL_TRACE(3, "Unable to read TargetRegistry key (%.*s:%s)", GroupLength(), m_key.data(), Name());
        return false;
    }

    // The callbacks capture text by reference, which holds because ApplyByType returns its result
    // before text goes out of scope.
    const auto number = [&](const Test& t) -> std::optional<bool> {
        const double value = LeadingNumber(text);
        NoteValue(value);
        const bool result = t.ApplyNumber(value);
        VTL_TRACE(3, "Value for TargetRegistry property %.*s:%s is %f , test: %s, state: %s", GroupLength(),
                  m_key.data(), Name(), value, t.Describe().c_str(), StateText(result));
        return result;
    };
    const auto integer = [&](const Test& t) -> std::optional<bool> {
        const int value = LeadingInteger(text);
        NoteValue(static_cast<double>(value));
        const bool result = t.ApplyInteger(value);
        VTL_TRACE(3, "Value for TargetRegistry property %.*s:%s is %d , test: %s, state: %s", GroupLength(),
                  m_key.data(), Name(), value, t.Describe().c_str(), StateText(result));
        return result;
    };
    const auto string = [&](const Test& t) -> std::optional<bool> {
        NoteValue(text);
        const bool result = t.ApplyString(text);
        VTL_TRACE(3, "Value for TargetRegistry property %.*s:%s is %s , test: %s, state: %s", GroupLength(),
                  m_key.data(), Name(), text.c_str(), t.Describe().c_str(), StateText(result));
        return result;
    };
    // Present is found: the entry's text is what was seen.
    const auto presence = [&](const Test&) -> std::optional<bool> {
        NoteValue(text);
        return true;
    };
    // A test type that none of the four callbacks serves yields no result, which counts as a
    // failed check.
    return ApplyByType(*test, number, integer, string, presence).value_or(false);
}

}  // namespace VTL
