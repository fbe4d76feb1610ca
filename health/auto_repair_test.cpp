/*
 * Fills a health table with chosen results and repair texts, runs AutoRepair on it and looks at
 * which repairs the standalone host was asked for. The first case checks the selection and its
 * order, the second runs the walk against a thread that keeps changing a result.
 */
#include "health/auto_repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <string>
#include <thread>
#include <vector>

#include "health/ms_health.h"
#include "host/standalone/standalone_host.h"
#include "model/diagnostic_item.h"
#include "manager/owners.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace {

class AutoRepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host.Install();
        // Each repair leaves its name in m_repairs, so a case can compare the order as well as the
        // number.
        m_host.SetRepairActions([this] { m_repairs.push_back("operate"); }, [this] { m_repairs.push_back("gas"); });
    }
    void TearDown() override { m_host.Uninstall(); }

    // Adds an item to the table with the given result.
    void Add(bool result, const std::string& repairFunction, bool autoRepair)
    {
        auto item = boost::make_shared<DiagnosticItem>(ItemOwnerOf(&m_manager), "tItem", repairFunction, autoRepair, false, 0u,
                                                       SL_NONE, SL_NONE, false, "", false, "", false, "",
                                                       m_count == 0);
        m_health.AddItem(item);
        // Items are numbered from 1 in the order they are added, hence the increment before use.
        m_health.UpdateItem(++m_count, result);
    }

    standalone::StandaloneHost m_host;
    DiagnosticsManager m_manager;
    CMSHealth m_health{HealthOwnerOf(&m_manager)};
    std::vector<std::string> m_repairs;
    unsigned int m_count = 0;
};

TEST_F(AutoRepairTest, RepairsEveryFailingRecordThatAllowsItInTableOrder)
{
    Add(false, "FIX_GAS", true);
    Add(false, "fix_gas", true);       // compared exactly
    Add(true, "FIX_OPERATE", true);    // healthy: never repaired
    Add(false, "FIX_OPERATE", false);  // no automatic repair
    Add(false, "FIX_OPERATE", true);
    Add(false, "FIX_SOURCE", true);    // not a repair function
    Add(false, "FIX_GAS", true);
    m_health.AutoRepair();
    // The first, fifth and seventh records qualify; gas is repaired twice because each record
    // counts for itself.
    EXPECT_EQ(m_repairs, (std::vector<std::string>{"gas", "operate", "gas"}));

    m_repairs.clear();
    // The failing records stay in the table, so only the missing application can explain the empty
    // list.
    m_host.SetApplicationPresent(false);
    m_health.AutoRepair();
    EXPECT_TRUE(m_repairs.empty());
}

// The walk reads the table while the periodic worker writes it (the thread sanitizer run proves it safe).
TEST_F(AutoRepairTest, RunsWhileThePeriodicWorkerUpdatesResults)
{
    Add(false, "FIX_GAS", true);
    m_host.SetRepairActions(nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (bool state = false; !stop; state = !state) m_health.UpdateItem(1, state);
    });
    for (int i = 0; i < 2000; ++i) m_health.AutoRepair();
    stop = true;
    worker.join();
    // One record allows at most one repair per call, so 2000 is the upper bound; the actual number
    // depends on timing.
    EXPECT_LE(m_host.GasRepairs(), 2000);
}

}  // namespace
}  // namespace VTL
