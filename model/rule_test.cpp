/*
 * Tests rule evaluation through Rule::Apply: how children combine, in which order they run, and
 * how tolerated failures, ion modes, exceptions and a missing application object change the
 * outcome. Scripted checks supply the results and count their calls, so a test can tell a child
 * that failed from one that was not applied. The standalone host supplies the ion mode and
 * captures trace lines. Several tests evaluate one rule repeatedly, because its failure count
 * carries over from one evaluation to the next.
 */
#include "model/rule.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/standalone/standalone_host.h"

namespace VTL {
namespace {

// A check that plays back scripted results (the last one repeats) and, per evaluation, whether its
// setting changed. It records each application in a shared log.
class ScriptedCheck : public Check {
public:
    // The results must not be empty, since Apply reads the last one once the script runs out. The
    // log is not owned and must outlive the check.
    ScriptedCheck(std::vector<bool> results, std::vector<std::string>* log = nullptr, const char* name = "",
                  std::vector<bool> changes = {})
        : m_results(std::move(results)), m_changes(std::move(changes)), m_log(log), m_name(name)
    {
    }

    bool Apply() override
    {
        const size_t i = m_calls++;
        // Past the end of the script no change is reported, so changes of {true} means a change at
        // the first evaluation alone. The results differ here: their last entry repeats.
        m_changed = i < m_changes.size() && m_changes[i];
        if (m_log) m_log->push_back(m_name);
        return m_results[std::min(i, m_results.size() - 1)];
    }
    bool HasSettingChanged() override { return m_changed; }
    size_t Calls() const { return m_calls; }

private:
    std::vector<bool> m_results;
    std::vector<bool> m_changes;
    std::vector<std::string>* m_log;
    std::string m_name;
    size_t m_calls = 0;
    bool m_changed = false;
};

class ThrowingCheck : public Check {
public:
    bool Apply() override { throw std::runtime_error("Failed to open registry key"); }
};

boost::shared_ptr<ScriptedCheck> Scripted(std::vector<bool> results, std::vector<bool> changes = {})
{
    return boost::shared_ptr<ScriptedCheck>(new ScriptedCheck(std::move(results), nullptr, "", std::move(changes)));
}

// The initial value matters where a rule may leave the state alone: passing true and then false
// shows whether it was written.
bool Evaluate(Rule& rule, bool initial = true)
{
    bool state = initial;
    rule.Apply(state);
    return state;
}

class RuleFixture : public ::testing::Test {
protected:
    RuleFixture()
    {
        host.Install();
        // Rule lines are traced at level 3. It also sends unrestricted rules through
        // Rule::Applies, which is otherwise called for restricted ones alone.
        host.SetTraceLevels(3, 3);
    }

    standalone::StandaloneHost host;
};

TEST_F(RuleFixture, CombinesEveryChildByLogic)
{
    // No enumerator has this value, but the enum's fixed underlying type makes the cast well
    // defined.
    const RuleLogic unknown = static_cast<RuleLogic>(7);
    struct Case {
        RuleLogic logic;
        std::vector<bool> checks;
        bool result;
    } cases[] = {
        {RULE_AND, {}, true},
        {RULE_OR, {}, false},
        {RULE_NOT, {}, false},  // the empty AND, inverted
        {RULE_AND, {true, false, true}, false},
        {RULE_AND, {true, true}, true},
        {RULE_OR, {true, false, false}, true},
        {RULE_OR, {false, false}, false},
        {RULE_NOT, {true, false}, true},
        {RULE_NOT, {true, true}, false},
        {unknown, {true, false}, false},  // combines like AND, not inverted
        {unknown, {true, true}, true},
    };
    for (const Case& c : cases) {
        Rule rule(c.logic, 0);
        std::vector<boost::shared_ptr<ScriptedCheck>> checks;
        for (bool r : c.checks) {
            checks.push_back(Scripted({r}));
            rule.AddCheck(checks.back());
        }
        EXPECT_EQ(c.result, Evaluate(rule)) << Rule::LogicName(c.logic) << " of " << c.checks.size();
        // One call each, even where the first result already decides the outcome, as in OR of
        // true, false, false. Stopping early would freeze the state of the later checks.
        for (const auto& check : checks) EXPECT_EQ(1u, check->Calls()) << "every child is applied";
    }
}

TEST_F(RuleFixture, SubRulesFirstThenChecksInOrderOfAddition)
{
    std::vector<std::string> log;
    auto check = [&](const char* name, bool r) { return CheckPtr(new ScriptedCheck({r}, &log, name)); };
    Rule root(RULE_OR, 0);
    // Added before any sub-rule, yet expected in the log after s1: sub-rules run before the rule's
    // own checks, whatever the order of the Add calls.
    root.AddCheck(check("c1", false));
    boost::shared_ptr<Rule> sub1(new Rule(RULE_NOT, 0));  // NOT(true) = false
    sub1->AddCheck(check("s1", true));
    root.AddRule(sub1);
    root.AddCheck(check("c2", true));
    // Has no checks, so it adds nothing to the log; its evaluation shows just in the trace lines,
    // where it must follow the NOT rule.
    boost::shared_ptr<Rule> sub2(new Rule(RULE_AND, 0));  // each sub-rule starts from true
    root.AddRule(sub2);

    EXPECT_TRUE(Evaluate(root));
    EXPECT_EQ((std::vector<std::string>{"s1", "c1", "c2"}), log);

    // A rule writes its line before its children are applied, so parents come before sub-rules.
    std::vector<std::string> lines = host.TraceLines();
    EXPECT_EQ((std::vector<std::string>{"Applying sub-rules and checks with logic OR",
                                        "Applying sub-rules and checks with logic NOT",
                                        "Applying sub-rules and checks with logic AND"}),
              lines);
}

TEST_F(RuleFixture, LogicNames)
{
    EXPECT_EQ("AND", Rule::LogicName(RULE_AND));
    EXPECT_EQ("OR", Rule::LogicName(RULE_OR));
    EXPECT_EQ("NOT", Rule::LogicName(RULE_NOT));
    EXPECT_EQ("UNKNOWN", Rule::LogicName(static_cast<RuleLogic>(3)));
    EXPECT_EQ("UNKNOWN", Rule::LogicName(static_cast<RuleLogic>(-1)));
}

// Allowed failures work on the combined state before NOT; a setting change anywhere below the rule
// cancels the tolerance for that evaluation.
TEST_F(RuleFixture, AllowedFailures)
{
    // Each row lists one check's results and setting changes per evaluation, then the rule's
    // expected states. In "tolerates two" the count runs 1, 2, 3, 0, 1, so the third evaluation
    // alone fails.
    struct Case {
        const char* name;
        RuleLogic logic;
        unsigned int allowed;
        std::vector<bool> checkResults;
        std::vector<bool> changes;
        std::vector<bool> expected;
    } cases[] = {
        {"tolerates two", RULE_AND, 2, {false, false, false, true, false}, {}, {true, true, false, true, true}},
        {"keeps failing", RULE_AND, 1, {false, false, false, false}, {}, {true, false, false, false}},
        {"off", RULE_AND, 0, {false, true}, {}, {false, true}},
        {"delays NOT's true", RULE_NOT, 1, {true, false, false}, {}, {false, false, true}},
        {"change fails at once", RULE_AND, 2, {false, false, true, false}, {true}, {false, false, true, true}},
        {"change then pass", RULE_AND, 2, {false, true, false}, {false, true}, {true, true, true}},
        {"change mid-run", RULE_AND, 2, {false, false, false}, {false, true}, {true, false, false}},
    };
    for (const Case& c : cases) {
        // One rule serves all evaluations of a row, as the tolerance depends on the count kept
        // from the one before.
        Rule rule(c.logic, c.allowed);
        rule.AddCheck(Scripted(c.checkResults, c.changes));
        std::vector<bool> got;
        // In "change mid-run" the first failure counts 1 and passes. The change then lifts the
        // count to 2, the failure makes it 3, and the state is false. In "delays NOT's true" the
        // tolerated failure is still true before the inversion, so NOT turns true one evaluation
        // later.
        for (size_t i = 0; i < c.checkResults.size(); ++i) got.push_back(Evaluate(rule));
        EXPECT_EQ(c.expected, got) << c.name;
    }
}

TEST_F(RuleFixture, SettingChangeInASubRuleCancelsTheParentsTolerance)
{
    Rule parent(RULE_AND, 2);
    // Tolerates nothing itself, so its failure reaches the parent, and the parent's allowance of 2
    // is the one under test.
    boost::shared_ptr<Rule> sub(new Rule(RULE_AND, 0));
    sub->AddCheck(Scripted({false}, {false, true}));
    parent.AddRule(sub);
    EXPECT_TRUE(Evaluate(parent));
    EXPECT_FALSE(parent.HasSettingChanged());
    // This is just the second failure, which the allowance would cover. The change found through
    // the sub-rule sets the count to 2 first, so it becomes 3.
    EXPECT_FALSE(Evaluate(parent));
    EXPECT_TRUE(parent.HasSettingChanged());
}

TEST_F(RuleFixture, FailureCountSaturatesInsteadOfWrapping)
{
    const unsigned int max = std::numeric_limits<unsigned int>::max();
    Rule rule(RULE_AND, max);
    rule.AddCheck(Scripted({false}, {true, false}));
    // The setting change sets the count to the allowed failures; the failure after it must not wrap to 0.
    EXPECT_FALSE(Evaluate(rule));
    // No change is reported this time, so the count comes from the previous evaluation. It is
    // already at the maximum and must stay there and keep failing.
    EXPECT_FALSE(Evaluate(rule));
    EXPECT_EQ(max, rule.GetFailureCount());
}

// A check that throws, at the root or below a sub-rule, leaves the caller's state as it was.
TEST_F(RuleFixture, ExceptionsOfChecksPassThrough)
{
    Rule flat(RULE_AND, 0);
    flat.AddCheck(CheckPtr(new ThrowingCheck));
    // The sub-rule's first check passes before the second throws, so the exception leaves from the
    // middle of a nested evaluation. The check added to the root after it would make the OR true
    // if the walk went on.
    Rule nested(RULE_OR, 0);
    boost::shared_ptr<Rule> sub(new Rule(RULE_AND, 0));
    sub->AddCheck(Scripted({true}));
    sub->AddCheck(CheckPtr(new ThrowingCheck));
    nested.AddRule(sub);
    nested.AddCheck(Scripted({true}));
    for (Rule* rule : {&flat, &nested}) {
        // False, so that a result stored before the exception, such as the true that rules start
        // combining from, would be noticed.
        bool state = false;
        EXPECT_THROW(rule->Apply(state), std::runtime_error);
        EXPECT_FALSE(state);
    }
}

// A restricted sub-rule that does not apply is passed over whole, its own sub-rules too, and what
// follows it is applied; empty pointers in a tree are passed over.
TEST_F(RuleFixture, SubRuleThatDoesNotApplyIsPassedOverWhole)
{
    std::vector<std::string> log;
    auto check = [&](const char* name, bool r) { return CheckPtr(new ScriptedCheck({r}, &log, name)); };
    Rule root(RULE_AND, 0);
    // Its subtree is three steps long: inner's head, "a" and "b". In another mode all three must
    // be jumped over to land on the head of the next sub-rule.
    boost::shared_ptr<Rule> restricted(new Rule(RULE_AND, {APCI_MODE}, {}, 0));
    boost::shared_ptr<Rule> inner(new Rule(RULE_OR, 0));
    inner->AddCheck(check("a", false));
    restricted->AddRule(inner);
    restricted->AddCheck(check("b", false));
    root.AddRule(restricted);
    boost::shared_ptr<Rule> after(new Rule(RULE_NOT, 0));
    after->AddCheck(check("c", false));
    root.AddRule(after);
    root.AddRule(RulePtr());
    root.AddCheck(CheckPtr());
    root.AddCheck(check("d", true));

    host.SetIonMode(ES_MODE);
    // The restricted rule counts as true, NOT turns the false of "c" into true and "d" is true, so
    // the AND holds although "a" and "b" would fail.
    EXPECT_TRUE(Evaluate(root));
    EXPECT_EQ((std::vector<std::string>{"c", "d"}), log);
    log.clear();
    host.SetIonMode(APCI_MODE);
    // Now the restricted subtree is applied and yields false. The outcome is settled at that
    // point, but "c" and "d" still run.
    EXPECT_FALSE(Evaluate(root));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), log);
}

struct ModeCase {
    std::vector<InstrumentIonMode> ionModes;
    std::vector<MultipleIonMode> dualModes;
    InstrumentIonMode hostMode;
    bool nanoFlow;
    MultipleIonMode hostDual;
    bool applies;
};

TEST_F(RuleFixture, RestrictedRuleAppliesOnlyInListedModes)
{
    const ModeCase cases[] = {
        {{ES_MODE}, {}, ES_MODE, false, NO_DUAL_MODE, true},
        {{ES_MODE}, {}, ES_MODE, true, NO_DUAL_MODE, false},
        {{NANO_FLOW_MODE}, {}, ES_MODE, true, NO_DUAL_MODE, true},
        {{NANO_FLOW_MODE}, {}, ES_MODE, false, NO_DUAL_MODE, false},
        {{APCI_MODE}, {}, APCI_MODE, true, NO_DUAL_MODE, true},
        {{APCI_MODE, APPI_MODE}, {}, APPI_MODE, false, NO_DUAL_MODE, true},
        {{APPI_MODE}, {}, APCI_MODE, false, NO_DUAL_MODE, false},
        {{}, {DUAL_ESCI}, ES_MODE, false, NO_DUAL_MODE, false},  // empty ion-mode list
        {{ES_MODE}, {}, ES_MODE, false, DUAL_ESCI, false},       // empty dual list while one is in use
        {{ES_MODE}, {DUAL_APPI}, ES_MODE, false, DUAL_ESCI, false},
        {{}, {DUAL_ESCI, DUAL_APPI}, APCI_MODE, false, DUAL_APPI, true},
    };
    // The host is shared by all cases, so each one sets the three mode inputs and clears the lines
    // left by the case before.
    for (const ModeCase& c : cases) {
        host.SetIonMode(c.hostMode);
        host.SetNanoFlow(c.nanoFlow);
        host.SetMultipleIonMode(c.hostDual);
        host.ClearTraceLines();
        Rule rule(RULE_AND, c.ionModes, c.dualModes, 0);
        // A failing check makes the two outcomes differ: false when the rule applies, true when it
        // is passed over.
        auto check = Scripted({false});
        rule.AddCheck(check);
        const std::string name = "modes " + std::to_string(c.ionModes.size()) + "/" + std::to_string(c.dualModes.size()) +
                                 " host " + std::to_string(c.hostMode) + " nano " + std::to_string(c.nanoFlow) +
                                 " dual " + std::to_string(c.hostDual);
        EXPECT_EQ(!c.applies, Evaluate(rule, false)) << name;  // not applying sets true
        EXPECT_EQ(c.applies ? 1u : 0u, check->Calls()) << name;
        const std::vector<std::string> lines = host.TraceLines();
        // The logic line is written before the mode is tested, so a rule that does not apply has
        // two lines and one that does has the logic line alone.
        ASSERT_EQ(c.applies ? 1u : 2u, lines.size()) << name;
        if (!c.applies) {
            EXPECT_EQ("Rule does not apply for current ion mode", lines[1]) << name;
        }
    }
}

TEST_F(RuleFixture, WithoutApplicationObjectTheStateIsLeftAlone)
{
    host.SetApplicationPresent(false);
    Rule rule(RULE_AND, {ES_MODE}, {}, 0);
    auto check = Scripted({false});
    rule.AddCheck(check);
    // Both starting values must come back unchanged, with the check not called. A mode mismatch
    // would have turned the second into true.
    EXPECT_TRUE(Evaluate(rule, true));
    EXPECT_FALSE(Evaluate(rule, false));
    EXPECT_EQ(0u, check->Calls());

    Rule unrestricted(RULE_AND, 0);  // asks nothing of the host
    unrestricted.AddCheck(Scripted({false}));
    EXPECT_FALSE(Evaluate(unrestricted));
}

// The count moves just when the children are applied. It is 1 after the first failure, stays 1
// through the two evaluations that end early, and becomes 2 at the last, above the allowance of 1.
// A reset in between would make the last evaluation pass.
TEST_F(RuleFixture, RuleThatDoesNotApplyKeepsItsFailureCount)
{
    Rule rule(RULE_AND, {ES_MODE}, {}, 1);
    rule.AddCheck(Scripted({false}));
    EXPECT_TRUE(Evaluate(rule));  // first failure tolerated
    host.SetIonMode(APCI_MODE);
    EXPECT_TRUE(Evaluate(rule));  // does not apply
    host.SetApplicationPresent(false);
    EXPECT_TRUE(Evaluate(rule));  // cannot ask the host
    host.SetApplicationPresent(true);
    host.SetIonMode(ES_MODE);
    EXPECT_FALSE(Evaluate(rule));  // second consecutive failure
    EXPECT_EQ(2u, rule.GetFailureCount());
}

}  // namespace
}  // namespace VTL
