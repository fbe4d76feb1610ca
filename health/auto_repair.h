// Automatic repair: the host application carries out the repair function of every failing item that
// allows automatic repair. CMSHealth::AutoRepair (defined with this file) runs it over a copy of the
// health table taken under the table lock, so the periodic worker may go on updating results meanwhile,
// and no engine lock is held while the host repairs.
//
// The repair functions, compared exactly: "FIX_OPERATE" (the application object's operate repair) and
// "FIX_GAS" (its gas repair); any other text repairs nothing. A function runs once per such record, so
// one call may run the same repair several times.
//
// Runs on the caller's thread, as the host's repairs do.
#pragma once

#include <vector>

namespace VTL {

class CMSApp;
struct HealthRecord;

extern const char kFixOperate[];  // "FIX_OPERATE"
extern const char kFixGas[];      // "FIX_GAS"

// Walks `records` in order and has `app` repair each failing record with automatic repair set. Nothing
// happens without an application object.
void RunAutoRepairs(const std::vector<HealthRecord>& records, CMSApp* app);

}  // namespace VTL
