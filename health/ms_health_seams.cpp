// The alarm log line and the automatic repair of CMSHealth. Both do nothing yet; the alarm log and
// automatic repair replace this file.
#include "health/ms_health.h"

namespace VTL {

void CMSHealth::TriggerTelvoAlarm(const std::string& /*translationId*/, const std::string& /*telvoAlarmType*/) {}

void CMSHealth::AutoRepair() {}

}  // namespace VTL
