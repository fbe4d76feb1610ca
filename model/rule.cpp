/*
 * Holds the parts of a rule that need the rule itself: building the tree, the ion mode test, the
 * failure count and the search for changed settings. The walk over children is done by RuleSteps,
 * which calls back into Applies before the children and ApplyAllowedFailures after them. That
 * order matters, because a setting change is known from the checks' latest application.
 */
#include "model/rule.h"

#include <limits>

#include "common/trace.h"
#include "model/rule_steps.h"

namespace VTL {

Rule::Rule(const RuleLogic& logic, unsigned int allowedFailures)
    : m_logic(logic), m_allowedFailures(allowedFailures)
{
}

// The allocated IonModes object is what marks the rule as restricted. With both lists empty the
// pointer is still set, and the rule then applies in no mode.
Rule::Rule(const RuleLogic& logic, const std::vector<InstrumentIonMode>& ionModes,
           const std::vector<MultipleIonMode>& dualIonModes, unsigned int allowedFailures)
    : m_logic(logic),
      m_ionModes(new IonModes{ionModes, dualIonModes}),
      m_allowedFailures(allowedFailures)
{
}

void Rule::AddRule(boost::shared_ptr<Rule> rule) { m_rules.push_back(rule); }

void Rule::AddCheck(boost::shared_ptr<Check> check) { m_checks.push_back(check); }

// The steps are laid out again on each call, but failure counts live in the rules and so carry
// over between calls.
void Rule::Apply(bool& state) { RuleSteps(*this).Apply(state); }

std::string Rule::LogicName(const RuleLogic& logic)
{
    switch (logic) {
    case RULE_AND: return "AND";
    case RULE_OR: return "OR";
    case RULE_NOT: return "NOT";
    default: return "UNKNOWN";
    }
}

bool Rule::AppliesInCurrentIonMode(CMSApp& app) const
{
    // A dual mode takes precedence: while one is in use, the single-mode list is not consulted,
    // even if it names the current mode.
    const int dual = app.GetMultipleIonMode();
    if (dual != NO_DUAL_MODE) {
        for (MultipleIonMode mode : m_ionModes->dual) {
            if (mode == dual) return true;
        }
        return false;
    }
    // The host is asked anew for every entry, as the mode may be switched meanwhile.
    for (InstrumentIonMode mode : m_ionModes->single) {
        const int current = app.GetCurrentIonMode();
        bool matches;
        // Nano flow is seen as ES_MODE plus a flag, so the two entries exclude each other: with
        // the flag set, an ES_MODE entry does not match.
        if (mode == NANO_FLOW_MODE) {
            matches = current == ES_MODE && app.IsNanoFlow();
        } else if (mode == ES_MODE) {
            matches = current == ES_MODE && !app.IsNanoFlow();
        } else {
            matches = current == mode;
        }
        if (matches) return true;
    }
    return false;
}

bool Rule::Applies(bool& state) const
{
    VTL_TRACE(3, "Applying sub-rules and checks with logic %s", LogicName(m_logic).c_str());
    if (!m_ionModes) return true;
    CMSApp* app = GetApplicationObject();
    // Leaves state untouched, unlike the mismatch below, which sets it to true. RuleSteps::Applies
    // tells the two cases apart by this.
    if (app == nullptr) return false;
    if (!AppliesInCurrentIonMode(*app)) {
        VTL_TRACE(3, "Rule does not apply for current ion mode");
        state = true;
        return false;
    }
    return true;
}

// Works on the combined state, before a NOT inverts it.
void Rule::ApplyAllowedFailures(bool& state)
{
    unsigned int count = m_failureCount.load(std::memory_order_relaxed);
    // A changed setting cancels the tolerance for this evaluation.
    if (HasSettingChanged()) count = m_allowedFailures;

    // With 2 allowed failures, a failing run counts 1, 2, 3 and is reported as true, true, false.
    // After a setting change the count starts at 2, so a failure makes it 3 and fails at once.
    if (state) {
        count = 0;
    } else {
        // Saturates rather than wrapping, so a long run of failures is never reported as a pass again.
        if (count < std::numeric_limits<unsigned int>::max()) ++count;
        // The second condition matters when the allowance is itself the maximum: a saturated count
        // would otherwise still be within it.
        state = count <= m_allowedFailures && count != std::numeric_limits<unsigned int>::max();
    }
    m_failureCount.store(count, std::memory_order_relaxed);
}

bool Rule::HasSettingChanged()
{
    for (const boost::shared_ptr<Rule>& rule : m_rules) {
        if (rule->HasSettingChanged()) return true;
    }
    for (const boost::shared_ptr<Check>& check : m_checks) {
        if (check->HasSettingChanged()) return true;
    }
    return false;
}

}  // namespace VTL
