/*
 * Flattens a rule tree into an array of steps and provides the out-of-line parts of walking it.
 * The constructor counts the steps, picks inline or heap storage and lays them out depth first.
 * Heads keep pointers to their rules, so failure counts stay in the tree.
 */
#include "model/rule_steps.h"

#include <algorithm>

#include "model/rule.h"

namespace VTL {

// Must skip the same empty pointers as Lay, since its result sizes the array that Lay fills
// without a bounds check.
std::size_t RuleSteps::Count(const Rule& rule)
{
    std::size_t n = 1;
    for (const boost::shared_ptr<Rule>& sub : rule.m_rules)
        if (sub) n += Count(*sub);
    for (const boost::shared_ptr<Check>& check : rule.m_checks)
        if (check) ++n;
    return n;
}

std::size_t RuleSteps::Lay(Rule& rule, Step* out, std::size_t at)
{
    Step& head = out[at];
    head.rule = &rule;
    head.flags = kRule | (rule.m_logic == RULE_OR ? kOr : 0) | (rule.m_logic == RULE_NOT ? kNot : 0) |
                 (rule.m_ionModes ? kRestricted : 0) | (rule.m_allowedFailures != 0 ? kTolerates : 0);
    std::size_t next = at + 1;
    // Sub-rules first, then the rule's own checks: the order of evaluation. An empty pointer (never
    // built by the reader) is left out, as status reports leave it out.
    for (const boost::shared_ptr<Rule>& sub : rule.m_rules)
        if (sub) next = Lay(*sub, out, next);
    for (const boost::shared_ptr<Check>& check : rule.m_checks) {
        if (!check) continue;
        out[next].check = check.get();
        out[next].flags = kCheck;
        out[next].length = 0;
        ++next;
    }
    // Known only once the subtree is laid. For a root with one check and a sub-rule that has one
    // check, the sub-rule's length is 1 and the root's is 3; those four steps exceed kInline and
    // go to the heap.
    head.length = static_cast<std::uint32_t>(next - at - 1);
    return next;
}

RuleSteps::RuleSteps(Rule& root)
{
    const std::size_t count = Count(root);
    if (count > kInline) m_heap.reset(new Step[count]);
    Lay(root, m_heap ? m_heap.get() : m_inline, 0);
}

RuleSteps& RuleSteps::operator=(RuleSteps&& other) noexcept
{
    m_heap = std::move(other.m_heap);
    std::copy(other.m_inline, other.m_inline + kInline, m_inline);
    // With its heap pointer moved away and this step reset to a check, the source reads as having
    // no rule.
    other.m_inline[0] = Step();
    return *this;
}

template <bool kLines>
RuleSteps::SubRule RuleSteps::ApplySubRule(const Step* p)
{
    // Starts as true so that a sub-rule without an application object to ask counts as passed.
    bool state = true;
    const Step* const next = ApplyRule<kLines>(p, state);
    return SubRule{next, state};
}
// The header's inline ApplyRule calls both variants from other translation units, so they must be
// instantiated here, where the definition is.
template RuleSteps::SubRule RuleSteps::ApplySubRule<false>(const Step* p);
template RuleSteps::SubRule RuleSteps::ApplySubRule<true>(const Step* p);

RuleSteps::Applying RuleSteps::Applies(const Step& head)
{
    // Starts as false because Rule::Applies sets it to true just for a mode mismatch; still false
    // after a refusal means there was no application object.
    bool state = false;
    if (head.rule->Applies(state)) return kApplies;
    return state ? kDoesNotApply : kUnknown;
}

bool RuleSteps::ApplyAllowedFailures(const Step& head, bool state)
{
    head.rule->ApplyAllowedFailures(state);
    return state;
}

}  // namespace VTL
