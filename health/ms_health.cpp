/*
 * Keeps the latest result of each item, picks the first failing one as the current failure and
 * publishes it to the host. A periodic pass is framed by ResetCurrentFailure and Evaluate, with
 * results stored through UpdateItem or UpdateItems; SetState sets a state directly. Evaluate and
 * SetState commit under m_tableLock, copy the current failure and call Handle after the lock is
 * released. Handle writes the status values and notifies the owner, and reports a failure only
 * when logNow is set.
 */
#include "health/ms_health.h"

#include "common/trace.h"
#include "host/services.h"
#include "vantrel/health_codes.h"
#include "health/health_owner.h"

namespace VTL {

CMSHealth::CMSHealth(HealthOwner* owner) : m_owner(owner)
{
    m_current.translationId = kInitialisingTranslationId;
    // m_healthy starts false, so the host sees an unhealthy initialising state; passing false
    // keeps it from being reported as a failure.
    HandleState(false);
}

CMSHealth::~CMSHealth() = default;

void CMSHealth::AddItem(const boost::shared_ptr<DiagnosticItem>& item)
{
    if (!item) return;
    Entry r;
    r.item = item;
    r.logArmed = item->GetReactionAttributes().log;
    Mutex::Guard g(m_tableLock);
    // Grown by a quarter rather than doubled: the table lives as long as its configuration, and a
    // doubled one would keep up to as much unused room again as it holds records.
    if (m_table.size() == m_table.capacity()) m_table.reserve(m_table.size() + m_table.size() / 4 + 16);
    // Starting empty, the reservation above asks for room for 16 records, and at 16 for 36 (16 + 4
    // + 16), so push_back never has to grow the table itself.
    m_table.push_back(std::move(r));
}

void CMSHealth::UpdateItem(std::uint32_t itemNumber, bool state)
{
    Mutex::Guard g(m_tableLock);
    SetResult(itemNumber, state);
}

void CMSHealth::UpdateItems(const ItemResult* first, const ItemResult* last)
{
    Mutex::Guard g(m_tableLock);
    // SetResult's work, with the table's size read once and the changed flag set once.
    const std::size_t records = m_table.size();
    bool changed = false;
    for (; first != last; ++first) {
        const ItemResult& r = *first;
        // Zero is refused because numbers are 1-based and 0 - 1 would wrap to a huge unsigned
        // index.
        if (r.first == 0 || r.first > records) continue;
        Entry& e = m_table[r.first - 1];
        // Compared before the result is overwritten; the |= keeps a difference found earlier in
        // the batch.
        changed |= e.result != r.second;
        e.result = r.second;
    }
    if (changed) m_changed = true;
}

void CMSHealth::SetResult(std::uint32_t itemNumber, bool state)
{
    if (itemNumber == 0 || itemNumber > m_table.size()) return;
    Entry& r = m_table[itemNumber - 1];
    if (r.result != state) m_changed = true;
    r.result = state;
}

void CMSHealth::ClearItems()
{
    // Declared ahead of the guard, because locals are destroyed in reverse order.
    std::vector<Entry> dropped;  // items released after the lock
    Mutex::Guard g(m_tableLock);
    dropped.swap(m_table);
    m_changed = true;
}

// Leaves m_changed and the evaluated pair alone: queries keep giving the last decided state during
// a pass, and a pending change still makes Evaluate do its work.
void CMSHealth::ResetCurrentFailure()
{
    Mutex::Guard g(m_tableLock);
    m_healthy = true;
    const bool supportMenu = m_current.supportMenu;
    m_current = CurrentFailure();
    m_current.supportMenu = supportMenu;
}

// Walks the table up to the first failing record. Healthy records passed on the way are re-armed
// if their log flag is set; the failing one logs if armed and is then disarmed, so it stays quiet
// until a later walk finds it healthy. Records behind it are not touched.
void CMSHealth::Evaluate(bool& changed)
{
    CurrentFailure snapshot;
    bool healthy;
    {
        Mutex::Guard g(m_tableLock);
        if (!m_changed) {
            changed = false;
            return;
        }
        for (Entry& r : m_table) {
            const ReactionAttributes& reaction = r.Reaction();
            if (r.result) {
                r.logArmed = reaction.log;
                continue;
            }
            // The walk only ever lowers this flag, so ResetCurrentFailure must have run before for
            // a healthy outcome.
            m_healthy = false;
            // Copies the attribute part only; logNow lies outside it and is set separately.
            static_cast<ReactionAttributes&>(m_current) = reaction;
            m_current.logNow = reaction.log && r.logArmed;
            r.logArmed = false;
            break;
        }
        // Cleared together with the selection, not after the handler: a result reported while the
        // handler runs must make the next pass evaluate again.
        m_changed = false;
        m_evaluatedHealthy = m_healthy;
        m_evaluatedLed = m_current.ledIndicator;
        snapshot = m_current;
        healthy = m_healthy;
    }
    changed = true;
    Handle(!healthy, healthy, snapshot);
}

// Replaces only the translation id and the support-menu flag in m_current. The other attributes,
// logNow included, stay from the last selection, so a nonzero state can report with them.
void CMSHealth::SetState(bool healthy, int state, const std::string& translationId, bool supportMenu)
{
    CurrentFailure snapshot;
    {
        Mutex::Guard g(m_tableLock);
        m_changed = true;
        m_healthy = healthy;
        m_current.translationId = translationId;
        m_current.supportMenu = supportMenu;
        m_evaluatedHealthy = healthy;
        m_evaluatedLed = m_current.ledIndicator;
        snapshot = m_current;
    }
    Handle(state != 0, healthy, snapshot);
}

int CMSHealth::GetState() const
{
    Mutex::Guard g(m_tableLock);
    return m_evaluatedHealthy ? 0 : static_cast<int>(m_evaluatedLed);
}

bool CMSHealth::IsHealthy() const
{
    Mutex::Guard g(m_tableLock);
    return m_evaluatedHealthy;
}

bool CMSHealth::FirstFailureAutoRepair() const
{
    Mutex::Guard g(m_tableLock);
    // Reads the stored results as they are now, so the answer can be ahead of GetState until the
    // next evaluation.
    for (const Entry& r : m_table)
        if (!r.result) return r.Reaction().autoRepair;
    return false;
}

std::string CMSHealth::GetCurrentTranslationId() const
{
    Mutex::Guard g(m_translationIdLock);
    return m_publishedTranslationId;
}

std::string CMSHealth::GetCurrentTvStartErrorActionId() const
{
    Mutex::Guard g(m_tvStartErrorActionIdLock);
    return m_publishedTvStartErrorActionId;
}

std::vector<HealthRecord> CMSHealth::Records() const
{
    std::vector<HealthRecord> records;
    Mutex::Guard g(m_tableLock);
    records.reserve(m_table.size());
    for (const Entry& e : m_table) {
        HealthRecord r;
        static_cast<ReactionAttributes&>(r) = e.Reaction();
        r.result = e.result;
        r.logArmed = e.logArmed;
        records.push_back(std::move(r));
    }
    return records;
}

bool CMSHealth::HasChanged() const
{
    Mutex::Guard g(m_tableLock);
    return m_changed;
}

void CMSHealth::HandleState(bool reportFailure)
{
    CurrentFailure snapshot;
    bool healthy;
    {
        Mutex::Guard g(m_tableLock);
        snapshot = m_current;
        healthy = m_healthy;
    }
    Handle(reportFailure, healthy, snapshot);
}

void CMSHealth::PublishTranslationId(const std::string& id)
{
    Mutex::Guard g(m_translationIdLock);
    m_publishedTranslationId = id;
}

void CMSHealth::PublishTvStartErrorActionId(const std::string& id)
{
    Mutex::Guard g(m_tvStartErrorActionIdLock);
    m_publishedTvStartErrorActionId = id;
}

void CMSHealth::Handle(bool reportFailure, bool healthy, const CurrentFailure& current)
{
    PublishTranslationId(current.translationId);
    PublishTvStartErrorActionId(current.tvStartErrorActionId);

    std::string englishMessage, message, englishAdvice, advice;
    // An empty id, as after a healthy pass, skips the translators and leaves the texts empty,
    // which overwrites an earlier failure's message and advice.
    if (!current.translationId.empty()) {
        const char* id = current.translationId.c_str();
        englishMessage = m_owner->GetEnglishTranslator()->Message(id);
        message = m_owner->GetTranslator()->Message(id);
        englishAdvice = m_owner->GetEnglishTranslator()->Advice(id);
        advice = m_owner->GetTranslator()->Advice(id);
    }
    VTL_TRACE(3, "SetKvS %s", englishMessage.c_str());

    KvStatusSetInt(kStatusHealthy, healthy ? 1 : 0);
    KvStatusSetString(kStatusMessage, englishMessage.c_str());
    KvStatusSetString(kStatusAdvice, englishAdvice.c_str());
    KvStatusSetInt(kStatusSupportMenu, current.supportMenu ? 1 : 0);
    KvStatusSetInt(kStatusSampleListErrorAction, static_cast<int>(current.sampleListErrorAction));
    KvStatusSetInt(kStatusSampleListStartErrorAction, static_cast<int>(current.sampleListStartErrorAction));

    const bool shutdown = current.sampleListErrorAction == SL_SHUTDOWN;
    KvStatusSetInt(kStatusSampleListShutdown, shutdown ? 1 : 0);
    m_owner->NotifyMsHealthCheckFailureStatus(shutdown);

    // The statuses and the shutdown signal above go out on every call; the log line, alarm and
    // fluidics request need both flags.
    if (!reportFailure || !current.logNow) return;
    m_owner->LogItem(current.logDescription, message + "\r\n" + advice, shutdown);
    if (current.telvoAlarm) {
        m_owner->NotifyTelvoAlarm(englishMessage);
        TriggerTelvoAlarm(current.translationId, current.telvoAlarmType);
    }
    if (current.makeFluidicsSafe) m_owner->NotifyMakeFluidicsSafe();
}

}  // namespace VTL
