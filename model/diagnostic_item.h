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

#include "model/rule.h"
#include "vantrel/health_codes.h"  // the LED indicator codes

namespace VTL {

class ItemOwner;

// What the host does with its sample list while an item fails.
enum SampleListErrorActions : int { SL_NONE = 0, SL_PAUSE = 1, SL_SHUTDOWN = 2, SL_WARN = 3, SL_BLOCK = 4 };

class DiagnosticItem {
public:
    // `firstItem` is true for the first item built in a configuration load: that item is numbered 1, and
    // every later item one more than the item built before it, whatever earlier loads numbered.
    DiagnosticItem(ItemOwner* owner, const std::string& translationId, const std::string& repairFunction,
                   bool autoRepair, bool supportMenu, std::uint32_t ledIndicator,
                   SampleListErrorActions sampleListErrorAction, SampleListErrorActions sampleListStartErrorAction,
                   bool log, const std::string& logDescription, bool telvoAlarm, const std::string& telvoAlarmType,
                   bool makeFluidicsSafe, const std::string& tvStartErrorActionId, bool firstItem);
    virtual ~DiagnosticItem() = default;

    DiagnosticItem(const DiagnosticItem&) = delete;
    DiagnosticItem& operator=(const DiagnosticItem&) = delete;

    // Makes `rule` the root rule, releasing any earlier one (loading thread only).
    void SetRule(boost::shared_ptr<Rule> rule);

    // Evaluates the rule tree and reports the state to the owner's UpdateItem under the item number,
    // also when there is no rule (then true). An exception of a check passes through unreported.
    void ApplyCheck();
    // Evaluates the rule tree and returns the state (true without a rule); reports nothing.
    bool ApplyDirectCheck();

    std::string GetTranslationId() const { return m_translationId; }
    std::string GetRepairFunction() const { return m_repairFunction; }
    bool GetAutoRepair() const { return m_autoRepair; }
    bool GetSupportMenu() const { return m_supportMenu; }
    std::uint32_t GetLedIndicator() const { return m_ledIndicator; }
    SampleListErrorActions GetSampleListErrorAction() const { return m_sampleListErrorAction; }
    SampleListErrorActions GetSampleListStartErrorAction() const { return m_sampleListStartErrorAction; }
    bool GetLog() const { return m_log; }
    std::string GetLogDescription() const { return m_logDescription; }
    bool GetTelvoAlarm() const { return m_telvoAlarm; }
    std::string GetTelvoAlarmType() const { return m_telvoAlarmType; }
    bool GetMakeFluidicsSafe() const { return m_makeFluidicsSafe; }
    std::string GetTvStartErrorActionId() const { return m_tvStartErrorActionId; }
    // The root rule, or empty (fixed once the item is registered; for status reports).
    boost::shared_ptr<Rule> GetRule() const { return m_rule; }
    // 1-based number within its load: the index of its health record and the key of its reports.
    unsigned int GetItemNumber() const { return m_itemNumber; }

private:
    // The module-wide counter: set to 1 when `first`, otherwise one more; returns the new value.
    static unsigned int NextItemNumber(bool first);

    ItemOwner* m_owner;  // not owned; where ApplyCheck reports
    boost::shared_ptr<Rule> m_rule;
    std::string m_translationId;
    std::string m_repairFunction;
    bool m_autoRepair;
    bool m_supportMenu;
    std::uint32_t m_ledIndicator;
    SampleListErrorActions m_sampleListErrorAction;
    SampleListErrorActions m_sampleListStartErrorAction;
    bool m_log;
    std::string m_logDescription;
    unsigned int m_itemNumber;
    bool m_telvoAlarm;
    std::string m_telvoAlarmType;
    bool m_makeFluidicsSafe;
    std::string m_tvStartErrorActionId;
};

typedef boost::shared_ptr<DiagnosticItem> DiagnosticItemPtr;

}  // namespace VTL
