/*
 * Compares the repair text of failing records with two constants and calls the matching repair on
 * the application object; AutoRepair supplies the records.
 */
#include "health/auto_repair.h"

#include "health/ms_health.h"
#include "host/application.h"

namespace VTL {

const char kFixOperate[] = "FIX_OPERATE";
const char kFixGas[] = "FIX_GAS";

void RunAutoRepairs(const std::vector<HealthRecord>& records, CMSApp* app)
{
    if (!app) return;
    for (const HealthRecord& record : records) {
        if (record.result || !record.autoRepair) continue;
        if (record.repairFunction == kFixOperate) app->FixOperate();
        else if (record.repairFunction == kFixGas) app->FixGas();
    }
}

void CMSHealth::AutoRepair()
{
    // Looked up afresh on each call and before Records(), so without an application the table is
    // not copied.
    CMSApp* app = GetApplicationObject();
    if (!app) return;
    RunAutoRepairs(Records(), app);
}

}  // namespace VTL
