// DiagnosticItem: one watched condition of the instrument. It joins the item's identity (its translation
// id), the reactions wanted while it fails, and the root of its rule tree, whose evaluation is the item's
// state (true = healthy, "Ok"; false = failed, "Error").
//
// Threads: built and given its rule on the loading thread; afterwards only read, and applied by one thread
// at a time (the engine puts each item in one list and applies periodic items under that list's lock).
// The item has no lock of its own. The item-number counter is atomic.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "common/trace.h"
#include "model/rule.h"
#include "model/rule_steps.h"
#include "vantrel/health_codes.h"  // the LED indicator codes

namespace VTL {

class ItemOwner;

// What the host does with its sample list while an item fails.
enum SampleListErrorActions : int { SL_NONE = 0, SL_PAUSE = 1, SL_SHUTDOWN = 2, SL_WARN = 3, SL_BLOCK = 4 };

// What the engine does while an item fails, as the configuration gives it: kept by the item, which never
// changes it, read by its health record, and copied into the current failure while it is the first
// failing one.
// The texts first and the flags together, so that no flag takes a word of its own: every item keeps one,
// in the stretch of memory a pass walks.
struct ReactionAttributes {
    std::string translationId;
    std::string logDescription;
    std::string telvoAlarmType;
    std::string repairFunction;
    std::string tvStartErrorActionId;
    std::uint32_t ledIndicator = 0;
    SampleListErrorActions sampleListErrorAction = SL_NONE;
    SampleListErrorActions sampleListStartErrorAction = SL_NONE;
    bool supportMenu = false;
    bool log = false;
    bool telvoAlarm = false;
    bool makeFluidicsSafe = false;
    bool autoRepair = false;
};

class DiagnosticItem {
public:
    // `firstItem` is true for the first item built in a configuration load: that item is numbered 1, and
    // every later item one more than the item built before it, whatever earlier loads numbered.
    DiagnosticItem(ItemOwner* owner, std::string translationId, std::string repairFunction, bool autoRepair,
                   bool supportMenu, std::uint32_t ledIndicator, SampleListErrorActions sampleListErrorAction,
                   SampleListErrorActions sampleListStartErrorAction, bool log, std::string logDescription,
                   bool telvoAlarm, std::string telvoAlarmType, bool makeFluidicsSafe,
                   std::string tvStartErrorActionId, bool firstItem);
    virtual ~DiagnosticItem() = default;

    DiagnosticItem(const DiagnosticItem&) = delete;
    DiagnosticItem& operator=(const DiagnosticItem&) = delete;

    // Makes `rule` the root rule, releasing any earlier one, and lays out its steps (loading thread only,
    // before the item is registered, whose lists keep the steps' handle): the tree must be complete
    // then, as the reader gives it.
    void SetRule(boost::shared_ptr<Rule> rule);

    // Evaluates the rule tree and reports the state to the owner's UpdateItem under the item number,
    // also when there is no rule (then true). An exception of a check passes through unreported.
    void ApplyCheck();
    // ApplyCheck's evaluation, with its trace lines, without the report: returns the state (true without
    // a rule). For the owner's own pass, which gathers its items' reports and stores them at once; inline,
    // as the rule's evaluation is, for the pass's every item.
    bool ApplyAndTrace() const { return ApplyAndTrace(m_steps.GetHandle()); }
    // The same with the item's steps as a list keeps them (`steps` is GetSteps().GetHandle()), so that
    // a pass reads nothing of the item itself below the trace level.
    bool ApplyAndTrace(RuleSteps::Handle steps) const
    {
        // Below the level of the item's lines and its rules' (all 3), read once for them: a change
        // during this application shows from the next. What its checks write is theirs to test.
        if (ZoneTraceOn(3)) return ApplyWithLines(steps);
        bool state = true;
        steps.Apply<false>(state);
        return state;
    }
    // Evaluates the rule tree and returns the state (true without a rule); reports nothing.
    bool ApplyDirectCheck();

    std::string GetTranslationId() const { return m_reaction.translationId; }
    std::string GetRepairFunction() const { return m_reaction.repairFunction; }
    bool GetAutoRepair() const { return m_reaction.autoRepair; }
    bool GetSupportMenu() const { return m_reaction.supportMenu; }
    std::uint32_t GetLedIndicator() const { return m_reaction.ledIndicator; }
    SampleListErrorActions GetSampleListErrorAction() const { return m_reaction.sampleListErrorAction; }
    SampleListErrorActions GetSampleListStartErrorAction() const { return m_reaction.sampleListStartErrorAction; }
    bool GetLog() const { return m_reaction.log; }
    std::string GetLogDescription() const { return m_reaction.logDescription; }
    bool GetTelvoAlarm() const { return m_reaction.telvoAlarm; }
    std::string GetTelvoAlarmType() const { return m_reaction.telvoAlarmType; }
    bool GetMakeFluidicsSafe() const { return m_reaction.makeFluidicsSafe; }
    std::string GetTvStartErrorActionId() const { return m_reaction.tvStartErrorActionId; }
    // All of the above at once (the health record's copy).
    const ReactionAttributes& GetReactionAttributes() const { return m_reaction; }
    // The root rule, or empty (fixed once the item is registered; for status reports).
    boost::shared_ptr<Rule> GetRule() const { return m_rule; }
    // Its steps, as every evaluation of the item applies them (empty without a rule).
    const RuleSteps& GetSteps() const { return m_steps; }
    // 1-based number within its load: the index of its health record and the key of its reports.
    unsigned int GetItemNumber() const { return m_itemNumber; }
    // Where ApplyCheck reports; null for an item built without an owner.
    ItemOwner* GetOwner() const { return m_owner; }

private:
    // The module-wide counter: set to 1 when `first`, otherwise one more; returns the new value.
    static unsigned int NextItemNumber(bool first);
    // ApplyAndTrace while the level of its lines is on, each line's level read anew.
    bool ApplyWithLines(RuleSteps::Handle steps) const;

    // What an evaluation reads of the item first, together (a periodic pass keeps the steps, the number
    // and the owner's test in its list instead); the reaction is read only by traces and the health table.
    ItemOwner* m_owner;  // not owned; where ApplyCheck reports
    RuleSteps m_steps;   // m_rule's, laid out by SetRule
    unsigned int m_itemNumber;
    boost::shared_ptr<Rule> m_rule;
    ReactionAttributes m_reaction;
};

typedef boost::shared_ptr<DiagnosticItem> DiagnosticItemPtr;

}  // namespace VTL
