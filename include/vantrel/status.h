// The engine's health picture in one value, for status displays and monitoring, and the events of its
// configuration's loads.
//
// DiagnosticsManager::GetStatusSnapshot fills a StatusSnapshot from any thread at any time. It takes no
// lock that a pass, a direct check or a load holds while it works, so it neither waits for them nor
// delays them; the values come from several sources read one after the other, so a pass that ends
// meanwhile may show in some of them and not yet in others.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <boost/signals2.hpp>

namespace VTL {

enum class ConfigurationState {
    kNotLoaded,  // before the first load
    kLoading,    // a load (or reload) is under way
    kLoaded,     // loaded; items run
    kInvalid,    // no configuration location, or every load attempt failed
};

// "not_loaded", "loading", "loaded", "invalid".
const char* ConfigurationStateName(ConfigurationState state);

// One check of an item's rule tree, in the order the rules apply them.
struct CheckStatus {
    std::string subject;  // what it reads ("registry value ...")
    std::string test;     // the test's description; empty without a test
    bool applied = false;
    bool hasValue = false;
    std::string value;  // the value last read, as text
    bool result = false;
};

struct ItemStatus {
    unsigned int number = 0;  // 1-based, the order of the configuration
    std::string translationId;
    bool periodic = false;       // false: applied at every start of scan
    double periodSeconds = 0;    // periodic items
    bool applied = false;        // reported a result since the load
    bool healthy = true;         // the last reported result
    std::time_t lastApplied = 0;          // calendar time of the last report, seconds since 1970
    double secondsSinceApplied = 0;       // at the snapshot's time, when applied
    unsigned int failureCount = 0;        // consecutive failures its root rule counted
    unsigned int allowedFailures = 0;     // the root rule's tolerance
    std::vector<CheckStatus> checks;
};

struct PassStatistics {
    // Upper bounds of the duration buckets, in seconds, ascending; counts[i] is the number of passes
    // that took at most bounds[i] and more than bounds[i - 1]; counts has one more entry, for the
    // passes longer than the last bound.
    std::vector<double> bounds;
    std::vector<std::uint64_t> counts;
    std::uint64_t passes = 0;
    double totalSeconds = 0;
    double longestSeconds = 0;
};

struct StatusSnapshot {
    std::time_t time = 0;  // when it was taken (the engine's clock)
    bool started = false;
    bool ready = false;      // the last evaluated health: "READY" when true
    std::string readiness;   // "READY" or "NOT_READY"
    int state = 0;           // what the state observers got: 0, or the failing item's LED code

    // The current failure (empty id while healthy), its texts in the current and in English.
    std::string translationId;
    std::string tvStartErrorActionId;
    std::string message;
    std::string advice;
    std::string englishMessage;
    std::string englishAdvice;

    ConfigurationState configuration = ConfigurationState::kNotLoaded;
    std::string configurationPath;

    std::vector<ItemStatus> items;

    // Counted since the process loaded the engine.
    std::uint64_t loadAttempts = 0;
    std::uint64_t reloads = 0;
    std::uint64_t invalidConfigurations = 0;
    std::uint64_t logLines = 0;
    std::uint64_t telvoAlarms = 0;
    std::uint64_t fluidicsRequests = 0;
    PassStatistics passes;
};

// What a load did, told to the configuration observers on the loading thread.
struct ConfigurationEvent {
    enum Kind {
        kReload,   // the configuration file changed (or the host asked): a reload starts
        kLoaded,   // a load ended with the configuration loaded
        kInvalid,  // a load ended without a configuration
    };
    Kind kind = kLoaded;
    std::string path;           // the configuration file, as the registry names it
    unsigned int attempts = 0;  // load attempts made (kLoaded, kInvalid)
    std::string reason;         // kInvalid: why
};

typedef boost::signals2::signal<void(const ConfigurationEvent&)> ConfigurationSignal;
typedef ConfigurationSignal::slot_type ConfigurationSlot;

}  // namespace VTL
