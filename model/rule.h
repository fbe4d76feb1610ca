// Rule: combines its sub-rules and checks by AND, OR or NOT into one state, may tolerate a number of
// consecutive failures, and may be restricted to some ion source modes.
//
// Threads: a rule tree is built on the loading thread and not changed afterwards except for the failure
// counts. Evaluations of one rule must not overlap: the engine applies an item on one thread at a time
// (periodic items under the periodic-list lock). The count itself is atomic, so a reader on another thread
// never races, but a read-increment-write of two overlapping evaluations is not made coherent.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "host/application.h"
#include "model/check.h"

namespace VTL {

// Fixed underlying type: any other value is still valid; it combines like AND and is named "UNKNOWN".
enum RuleLogic : int { RULE_AND = 0, RULE_OR = 1, RULE_NOT = 2 };

class Rule {
public:
    // Applies in every ion mode.
    Rule(const RuleLogic& logic, unsigned int allowedFailures);
    // Applies only in the listed modes: ionModes while no dual ion mode is in use, dualIonModes while one is.
    Rule(const RuleLogic& logic, const std::vector<InstrumentIonMode>& ionModes,
         const std::vector<MultipleIonMode>& dualIonModes, unsigned int allowedFailures);
    virtual ~Rule() = default;

    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // Building (loading thread only).
    void AddRule(boost::shared_ptr<Rule> rule);
    void AddCheck(boost::shared_ptr<Check> check);

    // Evaluates the rule as RuleSteps::Apply does (see there), with steps laid out for this call: an
    // item keeps its rule's steps, and this is for a rule on its own.
    void Apply(bool& state);

    // True when any check of the subtree reports a setting change during its last Apply.
    bool HasSettingChanged();

    // "AND", "OR", "NOT" or "UNKNOWN"; for trace lines.
    static std::string LogicName(const RuleLogic& logic);

    unsigned int GetFailureCount() const { return m_failureCount.load(std::memory_order_relaxed); }
    unsigned int GetAllowedFailures() const { return m_allowedFailures; }
    // The tree, for status reports: fixed once loaded, so readable from any thread then.
    const std::vector<boost::shared_ptr<Rule>>& GetRules() const { return m_rules; }
    const std::vector<boost::shared_ptr<Check>>& GetChecks() const { return m_checks; }

private:
    friend class RuleSteps;  // the evaluation, which reads the logic and calls the two below

    bool AppliesInCurrentIonMode(CMSApp& app) const;
    // An evaluation's first steps, for a rule with ion modes or while its trace line is on: the trace
    // line, and whether the rule applies in the current mode (false: the evaluation ends there, `state`
    // set as it says).
    bool Applies(bool& state) const;
    // For a rule that tolerates failures (m_allowedFailures above 0).
    void ApplyAllowedFailures(bool& state);

    std::vector<boost::shared_ptr<Rule>> m_rules;
    std::vector<boost::shared_ptr<Check>> m_checks;
    RuleLogic m_logic;
    // Only a restricted rule has them; most rules are not, and keep a null pointer instead of two lists.
    struct IonModes {
        std::vector<InstrumentIonMode> single;
        std::vector<MultipleIonMode> dual;
    };
    std::unique_ptr<const IonModes> m_ionModes;
    unsigned int m_allowedFailures;
    std::atomic<unsigned int> m_failureCount{0};
};

typedef boost::shared_ptr<Rule> RulePtr;

}  // namespace VTL
