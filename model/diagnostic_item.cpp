/*
 * Numbers an item, binds its rule and turns that rule into a healthy or failed state. SetRule lays
 * out the steps that later evaluations run; each evaluation starts from true, so an item without
 * steps counts as healthy. ApplyCheck goes through the inline ApplyAndTrace, which comes to
 * ApplyWithLines only while trace level 3 is on, and then hands the state to the owner.
 */
#include "model/diagnostic_item.h"

#include <atomic>
#include <utility>

#include "common/trace.h"
#include "model/item_owner.h"
#include "common/text.h"

namespace VTL {

namespace {
// Loads may run on different threads over the module's life (start, reload watcher), hence atomic.
std::atomic<unsigned int> g_itemCounter{0};

}  // namespace

unsigned int DiagnosticItem::NextItemNumber(bool first)
{
    if (first) {
        g_itemCounter.store(1);
        return 1;
    }
    // fetch_add returns the value before the addition: after a first item left 1, the next gets 1
    // + 1 = 2 and the counter holds 2.
    return g_itemCounter.fetch_add(1) + 1;
}

// The reaction is filled by position, in an order unlike the parameters'; swapping two
// neighbouring flags there would still compile.
DiagnosticItem::DiagnosticItem(ItemOwner* owner, std::string translationId, std::string repairFunction,
                               bool autoRepair, bool supportMenu, std::uint32_t ledIndicator,
                               SampleListErrorActions sampleListErrorAction,
                               SampleListErrorActions sampleListStartErrorAction, bool log,
                               std::string logDescription, bool telvoAlarm, std::string telvoAlarmType,
                               bool makeFluidicsSafe, std::string tvStartErrorActionId, bool firstItem)
    : m_owner(owner),
      m_itemNumber(NextItemNumber(firstItem)),
      // In ReactionAttributes' order.
      m_reaction{std::move(translationId), std::move(logDescription), std::move(telvoAlarmType),
                 std::move(repairFunction), std::move(tvStartErrorActionId), ledIndicator, sampleListErrorAction,
                 sampleListStartErrorAction, supportMenu, log, telvoAlarm, makeFluidicsSafe, autoRepair}
{
}

void DiagnosticItem::SetRule(boost::shared_ptr<Rule> rule)
{
    // Must precede the move below, which empties `rule`: afterwards the steps would always be laid
    // out empty.
    m_steps = rule ? RuleSteps(*rule) : RuleSteps();
    m_rule = std::move(rule);
}

void DiagnosticItem::ApplyCheck()
{
    const bool state = ApplyAndTrace();
    // The engine always passes itself; an item built without an owner has nobody to tell.
    if (m_owner != nullptr) m_owner->UpdateItem(m_itemNumber, state);
}

bool DiagnosticItem::ApplyWithLines(RuleSteps::Handle steps) const
{
    TraceLine("Applying check for item %s", m_reaction.translationId.c_str());
    bool state = true;
    steps.Apply(state);
    VTL_TRACE(3, "Check for item %s - State %s", m_reaction.translationId.c_str(), StateText(state));
    return state;
}

bool DiagnosticItem::ApplyDirectCheck()
{
    VTL_TRACE(3, "Applying direct check for item %s", m_reaction.translationId.c_str());
    bool state = true;
    m_steps.Apply(state);
    return state;
}

}  // namespace VTL
