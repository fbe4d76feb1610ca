// The manager's status snapshot: the health object's evaluated state and published ids, their texts,
// and the status board's items and counters. Nothing here takes the periodic-list lock or the load lock.
#include <exception>

#include "common/trace.h"
#include "health/ms_health.h"
#include "manager/status_board.h"
#include "platform/env.h"
#include "vantrel/diagnostics_manager.h"
#include "manager/manager_impl.h"
#include "common/contain.h"

namespace VTL {

StatusSnapshot DiagnosticsManager::GetStatusSnapshot() const
{
    StatusSnapshot s;
    ContainExceptions("VTL: status snapshot incomplete", [&] {
        s.time = platform::GetEnv().GetClock().Now();
        s.started = IsStarted();
        if (const std::shared_ptr<CMSHealth> health = m_impl->Health()) {
            // Ready as GetCurrentHealth answers it: never without a loaded configuration.
            s.ready = m_impl->configLoaded.load() && health->IsHealthy();
            s.state = health->GetState();
            s.translationId = health->GetCurrentTranslationId();
            s.tvStartErrorActionId = health->GetCurrentTvStartErrorActionId();
        }
        s.readiness = s.ready ? "READY" : "NOT_READY";
        if (!s.translationId.empty()) {
            const char* id = s.translationId.c_str();
            s.message = GetTranslator()->Message(id);
            s.advice = GetTranslator()->Advice(id);
            s.englishMessage = GetEnglishTranslator()->Message(id);
            s.englishAdvice = GetEnglishTranslator()->Advice(id);
        }
        m_impl->status->Fill(s);
    });
    return s;
}

void DiagnosticsManager::AddConfigurationObserver(const ConfigurationSlot& slot)
{
    m_impl->status->Configuration().connect(slot, boost::signals2::at_back);
}

}  // namespace VTL
