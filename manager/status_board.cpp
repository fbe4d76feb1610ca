/*
 * Gathers item reports, load events and pass durations as they happen, and turns them into a
 * StatusSnapshot when Fill is called. An item's number is its position in m_items counted from 1,
 * so the order of ItemAdded calls decides which entry a later report reaches. Fill copies the list
 * under the lock and queries the items after releasing it. Counters are read one at a time, so a
 * snapshot taken during a pass can mix moments.
 */
#include "manager/status_board.h"

#include "model/diagnostic_item.h"
#include "model/rule.h"
#include "platform/env.h"

namespace VTL {

namespace {
// A check's line of a status report.
CheckStatus StatusOf(const Check& check)
{
    const CheckObservation seen = check.LastObservation();
    CheckStatus c;
    c.subject = check.Subject();
    c.test = check.TestDescription();
    c.applied = seen.applied;
    c.hasValue = seen.hasValue;
    c.value = seen.value;
    c.result = seen.result;
    return c;
}
}  // namespace

const char* ConfigurationStateName(ConfigurationState state)
{
    switch (state) {
    case ConfigurationState::kNotLoaded: return "not_loaded";
    case ConfigurationState::kLoading: return "loading";
    case ConfigurationState::kLoaded: return "loaded";
    case ConfigurationState::kInvalid: return "invalid";
    }
    // Reached only by a number outside the enumerators, which a cast from int can produce.
    return "unknown";
}

// Passes take microseconds to seconds (a check may wait for the host); the bounds cover that range.
const std::array<double, StatusBoard::kBuckets> StatusBoard::kBounds = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5};

StatusBoard::StatusBoard()
{
    // The array has no initializer in the class, and before C++20 a default-constructed atomic
    // holds no defined value.
    for (auto& c : m_passCounts) c.store(0);
}

// The new entry keeps state -1 until its first report. A full list of 100 entries gets room for
// 100 + 25 + 16 = 141; an empty one starts with 16.
void StatusBoard::ItemAdded(const boost::shared_ptr<DiagnosticItem>& item, bool periodic, std::uint32_t periodMs)
{
    Entry entry;
    entry.item = item;
    entry.periodic = periodic;
    entry.periodMs = periodMs;
    std::lock_guard<std::mutex> g(m_mutex);
    // As the health table grows: the list lives as long as its configuration, and a doubled one would
    // keep up to as much unused room again as it holds entries.
    if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() + m_items.size() / 4 + 16);
    m_items.push_back(std::move(entry));
}

void StatusBoard::ItemsCleared()
{
    // Locals are destroyed in reverse order, so declaring this before the guard makes any item
    // destructor run unlocked.
    std::vector<Entry> dropped;  // items released after the lock
    std::lock_guard<std::mutex> g(m_mutex);
    dropped.swap(m_items);
}

namespace {
// A template because StatusBoard::Entry is private and cannot be named here; deduction avoids
// naming it. The caller holds m_mutex.
template <typename Entry>
void Store(Entry& entry, bool state, std::uint32_t tick, std::time_t time)
{
    entry.tick = tick;
    entry.time = static_cast<std::int64_t>(time);
    entry.state = state ? 1 : 0;
}
}  // namespace

void StatusBoard::ItemReported(unsigned int itemNumber, bool state)
{
    platform::Clock& clock = platform::GetEnv().GetClock();
    const std::uint32_t tick = clock.TickCount();
    const std::time_t time = clock.Now();
    std::lock_guard<std::mutex> g(m_mutex);
    // Zero is ruled out first, since itemNumber - 1 would wrap. With 3 items, numbers 1 to 3 reach
    // indexes 0 to 2 and 4 is dropped.
    if (itemNumber != 0 && itemNumber <= m_items.size()) Store(m_items[itemNumber - 1], state, tick, time);
}

void StatusBoard::ItemsReported(const std::pair<std::uint32_t, bool>* first, const std::pair<std::uint32_t, bool>* last,
                                std::uint32_t tick, std::time_t time)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const std::size_t items = m_items.size();
    for (; first != last; ++first)
        if (first->first != 0 && first->first <= items) Store(m_items[first->first - 1], first->second, tick, time);
}

void StatusBoard::LoadStarted(const std::string& path)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_path = path;
    }
    m_configuration.store(static_cast<int>(ConfigurationState::kLoading));
}

void StatusBoard::LoadEnded(bool loaded)
{
    // Counted before the state is stored, so a snapshot that sees this load's kInvalid also
    // includes it in the count.
    if (!loaded) m_invalid.fetch_add(1, std::memory_order_relaxed);
    m_configuration.store(static_cast<int>(loaded ? ConfigurationState::kLoaded : ConfigurationState::kInvalid));
}

void StatusBoard::PassEnded(double seconds)
{
    // Bounds are inclusive and counts are not cumulative: 0.003 s stops at index 5 (bound 0.005),
    // while 6 s passes every bound and lands in the extra last bucket, 14.
    std::size_t bucket = 0;
    while (bucket < kBuckets && seconds > kBounds[bucket]) ++bucket;
    m_passCounts[bucket].fetch_add(1, std::memory_order_relaxed);
    // Rounds to the nearest microsecond; zero or negative durations add 0, as converting a
    // negative double to unsigned can be undefined.
    const std::uint64_t micros = seconds > 0 ? static_cast<std::uint64_t>(seconds * 1e6 + 0.5) : 0;
    m_passMicros.fetch_add(micros, std::memory_order_relaxed);
    std::uint64_t longest = m_longestPassMicros.load(std::memory_order_relaxed);
    // A failed exchange reloads `longest`. If 800 is replacing 500 and another thread stores 900
    // first, the loop ends and 900 stays.
    while (micros > longest && !m_longestPassMicros.compare_exchange_weak(longest, micros)) {
    }
}

void StatusBoard::Fill(StatusSnapshot& s) const
{
    std::vector<Entry> items;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The copied shared pointers keep the items alive if ItemsCleared runs during the rest of
        // Fill.
        items = m_items;
        s.configurationPath = m_path;
    }
    s.configuration = static_cast<ConfigurationState>(m_configuration.load());
    // Read after the copy, because a tick even 1 ms later than `now` would wrap to an age of about
    // 4,294,967 seconds.
    const std::uint32_t now = platform::GetEnv().GetClock().TickCount();
    s.items.clear();
    s.items.reserve(items.size());
    unsigned int number = 0;
    for (const Entry& e : items) {
        ItemStatus item;
        item.number = ++number;
        item.translationId = e.item->GetTranslationId();
        item.periodic = e.periodic;
        item.periodSeconds = e.periodMs / 1000.0;
        // State -1 gives applied false but healthy true, so `healthy` means something only
        // together with `applied`.
        item.applied = e.state >= 0;
        item.healthy = e.state != 0;
        if (item.applied) {
            item.lastApplied = static_cast<std::time_t>(e.time);
            // Unsigned difference: right across the tick counter's wrap.
            item.secondsSinceApplied = static_cast<std::uint32_t>(now - e.tick) / 1000.0;
        }
        // An item without a rule keeps the default failure figures and an empty check list.
        if (const boost::shared_ptr<Rule> rule = e.item->GetRule()) {
            item.failureCount = rule->GetFailureCount();
            item.allowedFailures = rule->GetAllowedFailures();
            // In the order the item's evaluation applies them.
            e.item->GetSteps().ForEachCheck([&](const Check& check) { item.checks.push_back(StatusOf(check)); });
        }
        s.items.push_back(std::move(item));
    }

    s.loadAttempts = m_loadAttempts.load(std::memory_order_relaxed);
    s.reloads = m_reloads.load(std::memory_order_relaxed);
    s.invalidConfigurations = m_invalid.load(std::memory_order_relaxed);
    s.logLines = m_logLines.load(std::memory_order_relaxed);
    s.telvoAlarms = m_telvoAlarms.load(std::memory_order_relaxed);
    s.fluidicsRequests = m_fluidicsRequests.load(std::memory_order_relaxed);
    s.passes.bounds.assign(kBounds.begin(), kBounds.end());
    s.passes.counts.clear();
    s.passes.passes = 0;
    // The total is summed from the very counts just read, so the two agree even while PassEnded
    // runs.
    for (const auto& c : m_passCounts) {
        s.passes.counts.push_back(c.load(std::memory_order_relaxed));
        s.passes.passes += s.passes.counts.back();
    }
    s.passes.totalSeconds = m_passMicros.load(std::memory_order_relaxed) / 1e6;
    s.passes.longestSeconds = m_longestPassMicros.load(std::memory_order_relaxed) / 1e6;
}

}  // namespace VTL
