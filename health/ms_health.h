// CMSHealth: the engine's health table and its reaction to health states.
//
// The table holds one record per item of the loaded configuration, in the order the items were
// added, so an item's number is the 1-based position of its record. A record holds its item and reads
// the item's reaction attributes from it (Records() gives them copied, as HealthRecords). The manager fills it, resets and
// evaluates it around every periodic pass, and answers the host's health queries from it. HandleState
// makes a state visible outside the engine: the two published ids, the status values 94 to 100, the
// health-check failure signal and, once per failure, the log line, the Telvo alarm and the request to
// make the fluidics safe.
//
// Threads: every member is safe from any thread. The table, the flags and the current failure are kept
// under one table lock; the two published ids each under their own Mutex. No lock is held while the
// translators, the status library or the owner's observers are called, so an observer may call every
// query back. Evaluate and SetState take a snapshot of the state they commit, under the table lock, and
// the handler works from that snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "common/mutex.h"
#include "model/diagnostic_item.h"

namespace VTL {

class HealthOwner;

// The latest result of one item and the item's reaction attributes (a copy, for inspection and repair).
struct HealthRecord : ReactionAttributes {
    bool result = true;     // true = healthy
    bool logArmed = false;  // a failure of this record logs when it is first selected
};

class CMSHealth {
public:
    // Publishes the start-up state ("tTrevoltInitialising", not healthy) through HandleState(false).
    // REQUIRES: owner is not null and outlives the object.
    explicit CMSHealth(HealthOwner* owner);
    // Calls nothing outside the object: the status values keep what the last handler call wrote.
    virtual ~CMSHealth();

    CMSHealth(const CMSHealth&) = delete;
    CMSHealth& operator=(const CMSHealth&) = delete;

    // --- the health table
    // Appends a record for the item: result true, log armed as its log flag. The changed flag is kept.
    void AddItem(const boost::shared_ptr<DiagnosticItem>& item);
    // Stores the result of item `itemNumber` (1-based); numbers 0 and beyond the table are ignored.
    // Sets the changed flag when the result differs from the stored one.
    void UpdateItem(std::uint32_t itemNumber, bool state);
    // Several results at once, in order, as UpdateItem stores each, under one hold of the table lock
    // (the reports of a pass).
    typedef std::pair<std::uint32_t, bool> ItemResult;
    void UpdateItems(const ItemResult* first, const ItemResult* last);
    // Drops every record and sets the changed flag.
    void ClearItems();
    // Before a periodic pass: healthy, and an empty current failure (the support-menu flag is kept).
    void ResetCurrentFailure();
    // After a periodic pass: when anything changed since the last evaluation, selects the first failing
    // record as the current failure, runs HandleState and sets `changed`; otherwise sets `changed` false.
    // `changed` is set before the handler runs, so it is true even when an observer throws from it.
    void Evaluate(bool& changed);
    // When a load ends: sets the given state and runs HandleState(state != 0). The changed flag is set,
    // so the next evaluation recomputes.
    void SetState(bool healthy, int state, const std::string& translationId, bool supportMenu);

    // 0 while the last evaluated state is healthy, otherwise the current failure's LED indicator code.
    int GetState() const;
    // The healthy flag of the last evaluation, SetState or construction. A pass in which nothing
    // changed does not evaluate, and leaves the answer as it was.
    bool IsHealthy() const;
    // The automatic-repair flag of the first failing record; false when none fails.
    bool FirstFailureAutoRepair() const;
    std::string GetCurrentTranslationId() const;
    std::string GetCurrentTvStartErrorActionId() const;

    // Carries out the repair functions of the failing records that allow automatic repair
    // (health/auto_repair.cpp). Runs on the caller's thread.
    void AutoRepair();

    // A copy of the table, for automatic repair and for inspection.
    std::vector<HealthRecord> Records() const;
    bool HasChanged() const;

    // The reaction handler: publishes the current state. `reportFailure` true also reports the current
    // failure (its log line, Telvo alarm and fluidics request, when its log-now flag is set).
    void HandleState(bool reportFailure);

private:
    // The first failing record's attributes as the last evaluation selected them (the repair
    // function and automatic-repair flag are not read from it).
    struct CurrentFailure : ReactionAttributes {
        bool logNow = false;
    };

    void Handle(bool reportFailure, bool healthy, const CurrentFailure& current);
    void PublishTranslationId(const std::string& id);
    void PublishTvStartErrorActionId(const std::string& id);
    // Appends the Telvo alarm line to the shared alarm log (health/alarm_log.cpp). Given the
    // translation id and alarm type of the state being handled; never throws.
    void TriggerTelvoAlarm(const std::string& translationId, const std::string& telvoAlarmType);
    // UpdateItem's work, under the table lock.
    void SetResult(std::uint32_t itemNumber, bool state);

    // A record as the table keeps it: the item's reaction attributes are read from the item, which never
    // changes them, rather than copied into every record.
    struct Entry {
        boost::shared_ptr<const DiagnosticItem> item;
        bool result = true;
        bool logArmed = false;
        const ReactionAttributes& Reaction() const { return item->GetReactionAttributes(); }
    };

    mutable Mutex m_tableLock;  // guards everything down to m_evaluatedLed
    std::vector<Entry> m_table;
    bool m_changed = true;
    bool m_healthy = false;  // working flag: the reset of a pass, then the evaluation
    CurrentFailure m_current;
    bool m_evaluatedHealthy = false;  // what the last evaluation, SetState or construction decided
    std::uint32_t m_evaluatedLed = 0;

    std::string m_publishedTranslationId;
    std::string m_publishedTvStartErrorActionId;
    mutable Mutex m_translationIdLock;
    mutable Mutex m_tvStartErrorActionIdLock;
    HealthOwner* m_owner;  // not owned; where the reaction reports
};

}  // namespace VTL
