// StatusBoard: what the manager keeps for its status snapshot beside the health table: the items of the
// loaded configuration with their last reports, the configuration's state, counters and pass durations.
//
// Threads: every member is safe from any thread. Counters and durations are atomics; the item list with
// each item's last report, and the configuration path, sit under a lock held only to add, clear or copy
// them or to store reports (a pass's all at once), never while an item is applied or an observer runs.
// So the passes that write here and the snapshots that read here never wait for each other longer than
// a copy of the list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "vantrel/status.h"

namespace VTL {

class DiagnosticItem;

class StatusBoard {
public:
    StatusBoard();

    // --- the items, in the order of their health records (item numbers)
    void ItemAdded(const boost::shared_ptr<DiagnosticItem>& item, bool periodic, std::uint32_t periodMs);
    void ItemsCleared();
    // An item's report; numbers outside the list are ignored, as the health table ignores them.
    void ItemReported(unsigned int itemNumber, bool state);
    // The reports of one pass (item number, state), made at engine tick `tick` and calendar time `time`,
    // under one hold of the lock.
    void ItemsReported(const std::pair<std::uint32_t, bool>* first, const std::pair<std::uint32_t, bool>* last,
                       std::uint32_t tick, std::time_t time);

    // --- loads
    void LoadStarted(const std::string& path);
    void LoadAttempted() { m_loadAttempts.fetch_add(1, std::memory_order_relaxed); }
    void ReloadStarted() { m_reloads.fetch_add(1, std::memory_order_relaxed); }
    void LoadEnded(bool loaded);
    // Stopped during a load: nothing is loaded.
    void LoadAbandoned() { m_configuration.store(static_cast<int>(ConfigurationState::kNotLoaded)); }

    // --- what the reactions told the observers
    void LogLine() { m_logLines.fetch_add(1, std::memory_order_relaxed); }
    void TelvoAlarm() { m_telvoAlarms.fetch_add(1, std::memory_order_relaxed); }
    void FluidicsRequest() { m_fluidicsRequests.fetch_add(1, std::memory_order_relaxed); }

    void PassEnded(double seconds);

    // Fills the snapshot's configuration, items and counters (the clock gives the items' ages).
    void Fill(StatusSnapshot& snapshot) const;

    ConfigurationSignal& Configuration() { return m_configurationSignal; }

private:
    // Under m_mutex, as the list is: a report is a few stores under it, and a snapshot copies the list.
    struct Entry {
        boost::shared_ptr<DiagnosticItem> item;
        std::uint32_t periodMs = 0;
        bool periodic = false;
        std::int8_t state = -1;  // -1 never reported, 0 failed, 1 healthy
        std::uint32_t tick = 0;
        std::int64_t time = 0;
    };


    static constexpr std::size_t kBuckets = 14;
    static const std::array<double, kBuckets> kBounds;

    mutable std::mutex m_mutex;  // the two members below
    std::vector<Entry> m_items;  // grown by a quarter: little spare room, quick to index
    std::string m_path;
    std::atomic<int> m_configuration{static_cast<int>(ConfigurationState::kNotLoaded)};

    std::atomic<std::uint64_t> m_loadAttempts{0};
    std::atomic<std::uint64_t> m_reloads{0};
    std::atomic<std::uint64_t> m_invalid{0};
    std::atomic<std::uint64_t> m_logLines{0};
    std::atomic<std::uint64_t> m_telvoAlarms{0};
    std::atomic<std::uint64_t> m_fluidicsRequests{0};

    std::array<std::atomic<std::uint64_t>, kBuckets + 1> m_passCounts;
    std::atomic<std::uint64_t> m_passMicros{0};
    std::atomic<std::uint64_t> m_longestPassMicros{0};

    ConfigurationSignal m_configurationSignal;
};

}  // namespace VTL
