/*
 * Drives a health object through reports and evaluations and checks what reaches the host: status
 * values 94 to 100, trace lines and the observer calls collected by a Recorder. Tests build a
 * table with Make, store results with UpdateItem, then run ResetCurrentFailure and Evaluate. The
 * English and German texts differ, so an expectation also shows which translator supplied a text.
 * Recorder lines include the construction's own failure signal unless they are cleared or
 * filtered.
 */
#include "health/ms_health.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/standalone/standalone_host.h"
#include "manager/testing/engine_testing.h"
#include "manager/testing/manager_peer.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace {

using testing::ItemTraits;
using testing::MakeItem;
using ::testing::ElementsAre;

// Members are destroyed in reverse order, so the fixture's hold on the health object ends before
// the recorder, manager and host go; keep host first.
class HealthTest : public ::testing::Test {
protected:
    HealthTest()
    {
        host.Install();
        // Handle traces its "SetKvS" line at level 3, and two tests look for it.
        host.SetTraceLevels(3, 3);
        host.SetText("English", kInitialisingTranslationId, {"Initialising", "Please wait", ""});
        host.SetText("English", "tA", {"A failed", "Fix A", "console A"});
        host.SetText("Deutsch", "tA", {"A kaputt", "A reparieren", ""});
        host.SetText("English", "tB", {"B failed", "Fix B", ""});
        host.SetText("Deutsch", "tB", {"B kaputt", "B reparieren", ""});
        // No German text is given for this id, so a log line for it holds only the separator
        // between message and advice.
        host.SetText("English", kInvalidConfigurationTranslationId, {"Invalid configuration", "Check it", ""});
        host.SetLanguage("Deutsch");
        // Connected before Make creates the health object, so the construction's failure signal is
        // recorded too.
        recorder.Connect(manager);
    }

    // The health object as Start creates it, then records for the given items.
    CMSHealth& Make(const std::vector<ItemTraits>& items = {})
    {
        health = DiagnosticsManagerTestPeer::InstallHealth(manager);
        bool first = true;
        for (const ItemTraits& s : items) {
            health->AddItem(MakeItem(&manager, s, first));
            first = false;
        }
        return *health;
    }

    int Int(int id)
    {
        int v = -1;
        EXPECT_TRUE(host.StatusInt(id, v)) << id;
        return v;
    }
    std::string Str(int id)
    {
        std::string v;
        EXPECT_TRUE(host.StatusString(id, v)) << id;
        return v;
    }
    // Status 94 to 100, as "94=.. 95=.. ..".
    std::string Statuses()
    {
        return "94=" + std::to_string(Int(94)) + " 95=" + Str(95) + " 96=" + Str(96) + " 97=" + std::to_string(Int(97)) +
               " 98=" + std::to_string(Int(98)) + " 99=" + std::to_string(Int(99)) + " 100=" + std::to_string(Int(100));
    }

    standalone::StandaloneHost host;
    DiagnosticsManager manager;
    testing::Recorder recorder;
    std::shared_ptr<CMSHealth> health;
};

// Sets only the translation id. The expectations below rely on the remaining defaults: logging on,
// log description "Trevolt", LED code 2 and the shutdown action.
ItemTraits Traits(const std::string& id)
{
    ItemTraits s;
    s.translationId = id;
    return s;
}

TEST_F(HealthTest, ConstructionPublishesTheInitialisingState)
{
    CMSHealth& h = Make();
    EXPECT_EQ("94=0 95=Initialising 96=Please wait 97=0 98=0 99=0 100=0", Statuses());
    EXPECT_EQ("tTrevoltInitialising", h.GetCurrentTranslationId());
    EXPECT_EQ("", h.GetCurrentTvStartErrorActionId());
    EXPECT_FALSE(h.IsHealthy());
    // The flag starts true, so the first Evaluate runs the handler even if no result was ever
    // reported.
    EXPECT_TRUE(h.HasChanged());
    EXPECT_THAT(recorder.Lines(), ElementsAre("failure 0"));
    std::vector<std::string> trace = host.TraceLines();
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "SetKvS Initialising"));
}

TEST_F(HealthTest, ChangedFlagFollowsResultsAndOutOfRangeNumbersAreIgnored)
{
    CMSHealth& h = Make({Traits("tA"), Traits("tB")});
    bool changed = false;
    h.Evaluate(changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(h.HasChanged());

    // The table has two records, so 0 and 3 lie just outside the accepted range of 1 to 2.
    h.UpdateItem(0, false);
    h.UpdateItem(3, false);
    h.UpdateItem(1, true);  // a new record already holds true
    EXPECT_FALSE(h.HasChanged());
    for (const HealthRecord& r : h.Records()) EXPECT_TRUE(r.result);

    h.UpdateItem(2, false);
    EXPECT_TRUE(h.HasChanged());
    h.Evaluate(changed);
    EXPECT_TRUE(changed);
    // Repeating a stored false is no change, so the following Evaluate returns before the handler.
    h.UpdateItem(2, false);
    EXPECT_FALSE(h.HasChanged());
    recorder.Clear();
    h.Evaluate(changed);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(recorder.Lines().empty());  // no change: no handler call

    h.ClearItems();
    EXPECT_TRUE(h.HasChanged());
    EXPECT_TRUE(h.Records().empty());
}

TEST_F(HealthTest, FirstFailingRecordIsSelectedAndLaterOnesAreNotVisited)
{
    ItemTraits b = Traits("tB");
    b.led = LED_SYSTEM_FAIL;
    b.tvStartErrorAction = "tvStopB";
    b.autoRepair = true;
    CMSHealth& h = Make({Traits("tA"), b, Traits("tA")});
    bool changed;
    h.Evaluate(changed);
    // Records 2 and 3 both fail, but the walk stops at 2, so record 3 keeps the armed state it
    // already had.
    h.UpdateItem(2, false);
    h.UpdateItem(3, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);

    EXPECT_EQ("tB", h.GetCurrentTranslationId());
    EXPECT_EQ("tvStopB", h.GetCurrentTvStartErrorActionId());
    // The state is the LED code of the selected record, 8 for LED_SYSTEM_FAIL.
    EXPECT_EQ(8, h.GetState());
    EXPECT_FALSE(h.IsHealthy());
    EXPECT_TRUE(h.FirstFailureAutoRepair());
    std::vector<HealthRecord> r = h.Records();
    EXPECT_TRUE(r[0].logArmed);   // walked past healthy: armed
    EXPECT_FALSE(r[1].logArmed);  // selected: disarmed
    EXPECT_TRUE(r[2].logArmed);   // not visited: as it was
}

TEST_F(HealthTest, FailureIsReportedOncePerFailure)
{
    CMSHealth& h = Make({Traits("tA"), Traits("tB")});
    bool changed;
    auto pass = [&](unsigned item, bool state) {
        h.UpdateItem(item, state);
        // The reset has to come before the evaluation: without it an earlier failure would keep
        // the healthy flag false and its attributes current.
        h.ResetCurrentFailure();
        h.Evaluate(changed);
    };
    pass(1, true);
    recorder.Clear();

    pass(2, false);  // newly selected: logged
    pass(1, false);  // tA now first and newly selected: logged
    pass(1, true);   // tB first again, but it stayed disarmed: not logged
    pass(2, true);   // healthy: tB walked past and re-armed
    pass(2, false);  // logged again
    // Five passes after the clear give three lines; the last field is 1 because the default action
    // is a shutdown.
    EXPECT_THAT(recorder.Only("log"), ElementsAre("log 0|Trevolt|B kaputt\r\nB reparieren|1",
                                                  "log 0|Trevolt|A kaputt\r\nA reparieren|1",
                                                  "log 0|Trevolt|B kaputt\r\nB reparieren|1"));
}

TEST_F(HealthTest, StatusValuesPerSituation)
{
    ItemTraits a = Traits("tA");
    a.supportMenu = true;
    a.slError = SL_PAUSE;
    a.slStart = SL_WARN;
    CMSHealth& h = Make({a, Traits("tB")});
    bool changed;

    // State 0 keeps the handler from reporting a failure, and the empty id gives empty texts in 95
    // and 96.
    h.SetState(true, 0, "", false);  // load finished without periodic items
    EXPECT_EQ("94=1 95= 96= 97=0 98=0 99=0 100=0", Statuses());
    EXPECT_EQ(0, h.GetState());

    // The attributes of tA show up as 97=1 for the support menu, 98=1 for SL_PAUSE and 99=3 for
    // SL_WARN; 100 stays 0 because only SL_SHUTDOWN raises it.
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    EXPECT_EQ("94=0 95=A failed 96=Fix A 97=1 98=1 99=3 100=0", Statuses());

    h.UpdateItem(1, true);
    h.UpdateItem(2, false);  // SHUTDOWN
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    EXPECT_EQ("94=0 95=B failed 96=Fix B 97=0 98=2 99=4 100=1", Statuses());

    h.UpdateItem(2, true);
    // ResetCurrentFailure keeps the support-menu flag, so 97=0 below holds because selecting tB
    // had already cleared it; going straight from tA to healthy would leave 97=1.
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    EXPECT_EQ("94=1 95= 96= 97=0 98=0 99=0 100=0", Statuses());
    EXPECT_EQ("", h.GetCurrentTranslationId());

    h.SetState(false, 1, "tInvalidConfigurationFile", false);
    EXPECT_EQ("94=0 95=Invalid configuration 96=Check it 97=0 98=0 99=0 100=0", Statuses());
    // One signal per handler call, six in all: construction, two SetState calls and three
    // evaluations. Only tB's shutdown gives 1.
    EXPECT_THAT(recorder.Only("failure"), ElementsAre("failure 0", "failure 0", "failure 0", "failure 1",
                                                      "failure 0", "failure 0"));
}

TEST_F(HealthTest, ReportsAreGatedByTheLogFlag)
{
    ItemTraits quiet = Traits("tA");
    // With log off the record is never armed, so the handler returns before the alarm and fluidics
    // steps although both are requested.
    quiet.log = false;
    quiet.telvoAlarm = true;
    quiet.makeFluidicsSafe = true;
    ItemTraits loud = Traits("tB");
    loud.telvoAlarm = true;
    loud.makeFluidicsSafe = true;
    loud.logDescription = "Error";
    loud.slError = SL_WARN;
    CMSHealth& h = Make({quiet, loud});
    bool changed;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    EXPECT_EQ(0, Int(94));
    EXPECT_TRUE(recorder.Only("log").empty());
    EXPECT_TRUE(recorder.Only("telvo").empty());
    EXPECT_TRUE(recorder.Only("fluidics").empty());

    recorder.Clear();
    h.UpdateItem(1, true);
    h.UpdateItem(2, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    // The alarm carries the English message, the log line the current language's texts.
    EXPECT_THAT(recorder.Lines(), ElementsAre("failure 0", "log 1|Error|B kaputt\r\nB reparieren|0",
                                              "telvo B failed", "fluidics"));
}

TEST_F(HealthTest, LogTextJoinsMessageAndAdviceEvenWhenOneIsEmpty)
{
    host.SetText("Deutsch", "tOnly", {"A", "", ""});
    host.SetText("English", "tNone", {"", "", ""});
    CMSHealth& h = Make({Traits("tOnly"), Traits("tNone")});
    bool changed;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    // The separator is added even when a part is empty, so "A" with no advice still ends in a line
    // break.
    EXPECT_THAT(recorder.Only("log"), ElementsAre("log 0|Trevolt|A\r\n|1"));

    host.ClearTraceLines();
    h.UpdateItem(1, true);
    h.UpdateItem(2, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    EXPECT_EQ("", Str(95));
    EXPECT_EQ("", Str(96));
    std::vector<std::string> trace = host.TraceLines();
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "SetKvS "));
}

TEST_F(HealthTest, FailedReloadAfterANewFailureStillReportsWithThatItemsAttributes)
{
    ItemTraits a = Traits("tA");
    a.logDescription = "Warning";
    a.slError = SL_PAUSE;
    CMSHealth& h = Make({a});
    bool changed;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    recorder.Clear();
    // A reload: the table is emptied, the load fails.
    h.ClearItems();
    // ClearItems leaves the current failure alone, and SetState replaces only its id and
    // support-menu flag. The logNow flag, "Warning" and SL_PAUSE of tA therefore remain, and state
    // 1 asks for a report, which gives a log line with the new id's texts.
    h.SetState(false, 1, "tInvalidConfigurationFile", false);
    EXPECT_THAT(recorder.Only("log"), ElementsAre("log 1|Warning|\r\n|0"));  // no German texts for it
    EXPECT_EQ(1, Int(98));
    EXPECT_EQ("tInvalidConfigurationFile", h.GetCurrentTranslationId());
}

TEST_F(HealthTest, IsHealthyKeepsTheLastEvaluatedStateThroughPassesWithoutChange)
{
    CMSHealth& h = Make({Traits("tA")});
    bool changed;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(h.IsHealthy());
    EXPECT_EQ(2, h.GetState());

    // The reset empties the working state, but with no change Evaluate returns before committing
    // it. IsHealthy, GetState and the published id therefore still answer from the previous
    // evaluation.
    h.ResetCurrentFailure();  // a pass in which the item keeps failing
    h.Evaluate(changed);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(h.IsHealthy());
    EXPECT_EQ(2, h.GetState());
    EXPECT_EQ("tA", h.GetCurrentTranslationId());
}

TEST_F(HealthTest, ObserversMayQueryBackAndAResultReportedMeanwhileIsNotLost)
{
    CMSHealth& h = Make({Traits("tA"), Traits("tB")});
    std::vector<std::string> seen;
    // Evaluate has released the table lock before this runs, so the queries and UpdateItem can
    // take it.
    manager.AddLogObserver([&](bool, std::string, std::string, bool) {
        seen.push_back(manager.GetCurrentTranslationId() + " " + std::to_string(manager.IsHealthy()) + " " +
                       manager.GetCurrentTvStartErrorActionId());
        std::string readiness, repair, autoRepair;
        EXPECT_FALSE(manager.GetCurrentHealth(readiness, repair, autoRepair));  // answers: no configuration
        h.UpdateItem(2, false);  // reported while the handler runs
    });
    bool changed;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    h.Evaluate(changed);
    // The entry ends in a blank because the tvStartErrorActionId after it is empty.
    EXPECT_THAT(seen, ElementsAre("tA 0 "));
    // Evaluate cleared the flag before calling the handler, so the report made inside the observer
    // sets it again and is not wiped.
    EXPECT_TRUE(h.HasChanged());  // the next pass evaluates again
}

// A failure's reports reach every observer, in order and with their texts, whatever one observer throws.
TEST_F(HealthTest, AnObserverThatThrowsCostsTheOthersNothing)
{
    ItemTraits s = Traits("tA");
    s.logDescription = "Error";
    s.telvoAlarm = true;
    s.makeFluidicsSafe = true;
    CMSHealth& h = Make({s});
    // Between the fixture's recorder and a second one, an observer of each list that throws.
    manager.AddMsHealthCheckFailureObserver([](bool) { throw std::runtime_error("failure observer"); });
    manager.AddLogObserver([](bool, std::string, std::string, bool) { throw std::runtime_error("log observer"); });
    // An int is not a std::exception and has no what(), so its trace line below carries no reason.
    manager.AddTelvoAlarmObserver([](std::string) { throw 42; });
    manager.AddMakeFluidicsSafeObserver([] { throw std::runtime_error("fluidics observer"); });
    // Connected after the throwing observers, so its lines show that the calls went on past them.
    testing::Recorder after;
    after.Connect(manager);
    recorder.Clear();  // the initialising state's report
    host.ClearTraceLines();

    bool changed = false;
    h.UpdateItem(1, false);
    h.ResetCurrentFailure();
    // Neither Evaluate nor Handle has a try block, so a throw must be contained where the owner
    // calls its observers.
    EXPECT_NO_THROW(h.Evaluate(changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(h.HasChanged());
    EXPECT_EQ("tA", h.GetCurrentTranslationId());
    const std::vector<std::string> reports = {"failure 1", "log 1|Error|A kaputt\r\nA reparieren|1", "telvo A failed",
                                              "fluidics"};
    EXPECT_EQ(reports, recorder.Lines());
    EXPECT_EQ(reports, after.Lines());
    std::vector<std::string> failures;
    for (const std::string& line : host.TraceLines())
        if (line.find("observer failed") != std::string::npos) failures.push_back(line);
    EXPECT_THAT(failures, ElementsAre("VTL: an observer failed while a failure was reported: failure observer",
                                      "VTL: an observer failed while a failure was reported: log observer",
                                      "VTL: an observer failed while a failure was reported.",
                                      "VTL: an observer failed while a failure was reported: fluidics observer"));
}

}  // namespace
}  // namespace VTL
