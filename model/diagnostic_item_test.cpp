/*
 * Runs diagnostic items against a standalone host and a real manager, checking their numbering,
 * trace lines and reported states. Items are created with the manager as owner, given a rule tree,
 * added to the health table and applied; the tests then read the table and the host's captured
 * trace lines. Item numbers tie the two sides together, so an item created as the first of its
 * load must come before those that continue the count. A fresh fixture is built for each test, but
 * the numbering is restarted explicitly through the constructor's last argument.
 */
#include "model/diagnostic_item.h"

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "health/ms_health.h"
#include "host/standalone/standalone_host.h"
#include "manager/testing/manager_peer.h"
#include "manager/owners.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace {

// Stands for a check that cannot produce a result at all, as opposed to one that returns false.
class ThrowingCheck : public Check {
public:
    bool Apply() override { throw std::runtime_error("Failed to open registry key"); }
};

// Raises the engine's trace levels while it is applied, as a host may at any time.
class RaisingCheck : public Check {
public:
    explicit RaisingCheck(standalone::StandaloneHost& host) : m_host(host) {}
    bool Apply() override
    {
        m_host.SetTraceLevels(3, 3);
        return true;
    }

private:
    standalone::StandaloneHost& m_host;
};

class ItemFixture : public ::testing::Test {
protected:
    ItemFixture()
    {
        host.Install();
        // Rule lines are written at level 3, so a lower level would leave the captured lines
        // incomplete.
        host.SetTraceLevels(3, 3);
        health = DiagnosticsManagerTestPeer::InstallHealth(manager);
    }

    // The results in the manager's health table, by item number.
    std::vector<bool> Results() const
    {
        // Records are in table order, so item number n is found at index n - 1.
        std::vector<bool> out;
        for (const HealthRecord& r : health->Records()) out.push_back(r.result);
        return out;
    }

    // Items differ just in id and in whether they restart the numbering. No rule is set here, and
    // an item without one counts as healthy.
    boost::shared_ptr<DiagnosticItem> Item(const std::string& id, bool first)
    {
        return boost::shared_ptr<DiagnosticItem>(new DiagnosticItem(ItemOwnerOf(&manager), id, "repair", false, false,
                                                                    LED_SYSTEM_ERROR, SL_SHUTDOWN, SL_BLOCK, true,
                                                                    "Trevolt", false, "Warning", false, "", first));
    }

    // An empty AND rule yields true, an empty NOT rule false.
    static boost::shared_ptr<Rule> Yielding(bool state) { return RulePtr(new Rule(state ? RULE_AND : RULE_NOT, 0)); }

    // Members are destroyed in reverse order, so the host outlives the manager and the health
    // table. Keep it declared first.
    standalone::StandaloneHost host;
    DiagnosticsManager manager;
    std::shared_ptr<CMSHealth> health;
};

TEST_F(ItemFixture, ConstructorKeepsEveryFieldInOrder)
{
    // The five strings are all different, and so are the two SL_ actions, so swapping two
    // arguments of the same type among them fails an expectation below.
    DiagnosticItem item(ItemOwnerOf(&manager), "tVacuum", "FixOperate", true, true, LED_SYSTEM_SETTLING, SL_PAUSE, SL_WARN,
                        false, "Warning", true, "Error", true, "tvStop", true);
    EXPECT_EQ("tVacuum", item.GetTranslationId());
    EXPECT_EQ("FixOperate", item.GetRepairFunction());
    EXPECT_TRUE(item.GetAutoRepair());
    EXPECT_TRUE(item.GetSupportMenu());
    EXPECT_EQ(0x80u, item.GetLedIndicator());
    EXPECT_EQ(SL_PAUSE, item.GetSampleListErrorAction());
    EXPECT_EQ(SL_WARN, item.GetSampleListStartErrorAction());
    EXPECT_FALSE(item.GetLog());
    EXPECT_EQ("Warning", item.GetLogDescription());
    EXPECT_TRUE(item.GetTelvoAlarm());
    EXPECT_EQ("Error", item.GetTelvoAlarmType());
    EXPECT_TRUE(item.GetMakeFluidicsSafe());
    EXPECT_EQ("tvStop", item.GetTvStartErrorActionId());
    EXPECT_EQ(1u, item.GetItemNumber());
}

TEST_F(ItemFixture, NumberingRestartsWithEachLoad)
{
    std::vector<unsigned int> numbers;
    // Each item is destroyed as soon as its number is read, so the sequence depends on the counter
    // and not on which items are alive. The fourth item passes true and gets 1 again.
    for (bool first : {true, false, false, true, false}) numbers.push_back(Item("tSame", first)->GetItemNumber());
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 1, 2}), numbers);
}

// Loads may run on different threads over the module's life; the counter hands out each number once.
TEST_F(ItemFixture, NumberingIsSafeAcrossThreads)
{
    Item("tFirst", true);
    // Sized before the threads start and not resized while they run, so the references they hold
    // stay valid. Each thread appends to its own list, which leaves the item counter as the state
    // they share.
    std::vector<std::vector<unsigned int>> numbers(4);
    std::vector<std::thread> threads;
    for (auto& mine : numbers) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) mine.push_back(Item("tMore", false)->GetItemNumber());
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<unsigned int> all;
    for (const auto& mine : numbers) all.insert(mine.begin(), mine.end());
    // The set drops duplicates, so 400 entries mean that no number was given twice. With 2 as the
    // lowest (tFirst took 1) and 401 as the highest, there are no gaps either.
    EXPECT_EQ(400u, all.size());
    EXPECT_EQ(2u, *all.begin());
    EXPECT_EQ(401u, *all.rbegin());
}

// The report names the item by its number: two items with one translation id are two records.
TEST_F(ItemFixture, ApplyCheckTracesAndReportsByNumber)
{
    auto first = Item("tSame", true);
    auto second = Item("tSame", false);
    health->AddItem(first);
    health->AddItem(second);
    struct Case {
        bool hasRule;
        bool ruleYields;
        const char* stateText;
    } cases[] = {{true, false, "Error"}, {false, false, "Ok"}, {true, true, "Ok"}};
    for (const Case& c : cases) {
        const bool healthy = !c.hasRule || c.ruleYields;
        // An empty pointer takes away the rule of the previous case, so the second case runs an
        // item that has none.
        second->SetRule(c.hasRule ? Yielding(c.ruleYields) : RulePtr());
        health->UpdateItem(2, !healthy);  // the opposite, so the report must overwrite it
        host.ClearTraceLines();
        second->ApplyCheck();
        const std::vector<std::string> lines = host.TraceLines();
        ASSERT_FALSE(lines.empty());
        // Compares the first and last lines because an item with a rule also writes that rule's
        // logic line between them.
        EXPECT_EQ("Applying check for item tSame", lines.front());
        EXPECT_EQ(std::string("Check for item tSame - State ") + c.stateText, lines.back());
        // The first item is never applied, so its entry must stay true whatever the second one
        // reports. A report matched by translation id could hit the wrong record.
        EXPECT_EQ((std::vector<bool>{true, healthy}), Results()) << c.stateText;
    }
}

TEST_F(ItemFixture, ApplyDirectCheckReturnsTheState)
{
    auto item = Item("tDirect", true);
    host.ClearTraceLines();
    EXPECT_TRUE(item->ApplyDirectCheck());
    // Without a rule there is no logic line, and a direct check writes no closing state line, so
    // exactly one line is expected.
    EXPECT_EQ((std::vector<std::string>{"Applying direct check for item tDirect"}), host.TraceLines());

    health->AddItem(item);
    // The empty NOT yields false while the record still holds true, so a report made by the direct
    // check would show in the table.
    item->SetRule(Yielding(false));
    EXPECT_FALSE(item->ApplyDirectCheck());
    EXPECT_EQ((std::vector<bool>{true}), Results());  // nothing reported
    item->SetRule(Yielding(true));  // replaces the earlier root rule
    EXPECT_TRUE(item->ApplyDirectCheck());
}

TEST_F(ItemFixture, ExceptionOfACheckLeavesTheItem)
{
    auto item = Item("tFile", true);
    RulePtr rule(new Rule(RULE_AND, 0));
    rule->AddCheck(CheckPtr(new ThrowingCheck));
    item->SetRule(rule);
    health->AddItem(item);
    // Set to false beforehand so that a healthy report would be visible. An unhealthy one would
    // not change the table, which is why the trace lines are searched for a state as well.
    health->UpdateItem(1, false);
    host.ClearTraceLines();
    EXPECT_THROW(item->ApplyCheck(), std::runtime_error);
    EXPECT_EQ((std::vector<bool>{false}), Results());  // no state reported for that application
    for (const std::string& line : host.TraceLines()) EXPECT_EQ(std::string::npos, line.find("- State"));
    EXPECT_THROW(item->ApplyDirectCheck(), std::runtime_error);
}

// Below their level, an item's lines and its rules' are looked at once for an application: a level
// raised while it is applied shows from the next application, whole.
TEST_F(ItemFixture, TraceLevelRaisedDuringAnApplicationShowsFromTheNext)
{
    auto item = Item("tLevel", true);
    RulePtr rule(new Rule(RULE_AND, 0));
    RulePtr raising(new Rule(RULE_AND, 0));
    raising->AddCheck(CheckPtr(new RaisingCheck(host)));
    rule->AddRule(raising);
    rule->AddRule(RulePtr(new Rule(RULE_OR, 0)));  // an empty OR fails, after the level was raised
    item->SetRule(rule);
    for (int application = 0; application < 2; ++application) {
        // Lowered for the first application alone. RaisingCheck puts the levels back to 3 in the
        // middle of it, so the second application starts with them raised.
        if (application == 0) host.SetTraceLevels(2, 2);
        host.ClearTraceLines();
        EXPECT_FALSE(item->ApplyAndTrace());
        if (application == 0) {
            EXPECT_TRUE(host.TraceLines().empty());
        } else {
            // The order is the item's opening line, the root, its two sub-rules and the state. The
            // first AND yields true and the empty OR false, so the root's AND ends in Error.
            EXPECT_EQ((std::vector<std::string>{"Applying check for item tLevel",
                                                "Applying sub-rules and checks with logic AND",
                                                "Applying sub-rules and checks with logic AND",
                                                "Applying sub-rules and checks with logic OR",
                                                "Check for item tLevel - State Error"}),
                      host.TraceLines());
        }
    }
}

}  // namespace
}  // namespace VTL
