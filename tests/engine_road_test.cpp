// The road of one periodic check through the whole engine: a configuration file found through the
// registry, the worker on the simulated clock, a registry check, the health table, the state reaction with
// its status values, log line, Telvo alarm (signal and alarm log line) and fluidics request, the host's
// queries, and recovery.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::Eventually;
using Peer = DiagnosticsManagerTestPeer;

class EngineRoadTest : public testing::EngineFixture {
protected:
    EngineRoadTest() : EngineFixture(true)
    {
        host.SetText("English", "tPressure", {"Source pressure\nout of range", "Check the gas", "Pressure!"});
        host.SetText("Deutsch", "tPressure", {"Druck", "Gas pruefen", ""});
        host.SetLanguage("Deutsch");
        alarmLog = dir + "/log/alarm.txt";
        WriteRegistry("Software\\Strova\\Instruments", "AlarmLogFile", alarmLog);
    }

    // Advances the clock by one period once the worker waits, and returns when its pass is over.
    void Period(std::uint32_t ms)
    {
        AdvanceWhenWaiting(ms);
        ASSERT_TRUE(clock->AwaitWaiters(1));
    }

    std::string AlarmLog()
    {
        std::ifstream in(alarmLog, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string alarmLog;
};

TEST_F(EngineRoadTest, FailureIsReportedOnceAndRecoveryClearsIt)
{
    const std::string items =
        Item("tPressure", "P",
             "period=\"10\" led_indicator=\"LED_SYSTEM_FAIL\" log=\"yes\" log_description=\"Error\" "
             "telvo_alarm=\"true\" make_fluidics_safe=\"true\" tv_start_error_action=\"tvStopPressure\"") +
        Item("tScan", "S");
    ASSERT_TRUE(StartWith(items));
    // The first pass runs at once: the item is due on loading, and its value is missing.
    ASSERT_TRUE(recorder.Await("state", 2));
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_THAT(recorder.Lines(),
                ElementsAre("failure 0",  // construction
                            "state 0",    // after loading
                            "failure 1", "log 1|Error|Druck\r\nGas pruefen|1", "telvo Source pressure\nout of range",
                            "fluidics", "state 8"));
    EXPECT_EQ(0, Status(kStatusHealthy));
    std::string text;
    host.StatusString(kStatusMessage, text);
    EXPECT_EQ("Source pressure\nout of range", text);
    EXPECT_EQ(2, Status(kStatusSampleListErrorAction));
    EXPECT_EQ(4, Status(kStatusSampleListStartErrorAction));
    EXPECT_EQ(1, Status(kStatusSampleListShutdown));
    EXPECT_EQ("tPressure", manager->GetCurrentTranslationId());
    EXPECT_EQ("tvStopPressure", manager->GetCurrentTvStartErrorActionId());
    EXPECT_FALSE(manager->IsHealthy());
    EXPECT_THAT(AlarmLog(), EndsWith("[Warning] [Service] Source pressure-out of range"));
    EXPECT_EQ(0u, AlarmLog().find("\r\n"));

    std::string readiness, repair, autoRepair;
    ASSERT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("NOT_READY FIX_tPressure FALSE", readiness + " " + repair + " " + autoRepair);

    // Still failing: nothing more is reported, and the answer stays.
    recorder.Clear();
    Period(10000);
    EXPECT_TRUE(recorder.Lines().empty());
    EXPECT_FALSE(manager->IsHealthy());

    SetValue("P", "1");
    Period(10000);
    EXPECT_THAT(recorder.Lines(), ElementsAre("failure 0", "state 0"));
    EXPECT_EQ(1, Status(kStatusHealthy));
    EXPECT_EQ(0, Status(kStatusSampleListShutdown));
    EXPECT_TRUE(manager->IsHealthy());
    EXPECT_EQ("", manager->GetCurrentTranslationId());
    ASSERT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("READY", readiness);

    // A new failure is reported again.
    recorder.Clear();
    SetValue("P", "0");
    Period(10000);
    EXPECT_EQ(1u, recorder.Only("log").size());
    EXPECT_EQ(1u, recorder.Only("telvo").size());
    std::size_t lines = 0;
    for (std::size_t at = AlarmLog().find("\r\n"); at != std::string::npos; at = AlarmLog().find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(2u, lines);

    // A failing scan item reaches its record at once, and the observers at the next pass.
    SetValue("P", "1");
    Period(10000);
    recorder.Clear();
    host.StartScan();
    host.FlushAcquisition();
    EXPECT_FALSE(Peer::Health(*manager)->Records().at(1).result);
    EXPECT_TRUE(recorder.Lines().empty());
    Period(10000);
    EXPECT_EQ(std::vector<std::string>{"state 2"}, recorder.Only("state"));
    EXPECT_EQ("tScan", manager->GetCurrentTranslationId());
}

}  // namespace
}  // namespace VTL
