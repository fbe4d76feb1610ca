// Test support for the engine's manager and health reactions: a check whose result the test sets, an item
// builder with the reader's defaults, and a recorder of everything the five observer lists hear.
// Header-only, so any test program may use it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "model/check.h"
#include "model/diagnostic_item.h"
#include "model/rule.h"
#include "vantrel/diagnostics_manager.h"
#include "manager/owners.h"

namespace VTL {
namespace testing {

// A check that answers what the test set, counts its applications, and may throw or run a hook.
class FlagCheck : public Check {
public:
    explicit FlagCheck(bool result = true) : m_result(result) {}
    bool Apply() override
    {
        ++m_applied;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            hook = m_hook;
        }
        if (hook) hook();
        if (m_throw.load()) throw std::runtime_error("Failed to open registry key");
        return m_result.load();
    }
    void Set(bool result) { m_result.store(result); }
    void SetThrow(bool t) { m_throw.store(t); }
    void SetHook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_hook = std::move(hook);
    }
    int Applied() const { return m_applied.load(); }

private:
    std::atomic<bool> m_result;
    std::atomic<bool> m_throw{false};
    std::atomic<int> m_applied{0};
    std::mutex m_mutex;
    std::function<void()> m_hook;
};

// The attributes of an item, with the reader's defaults for absent attributes.
struct ItemTraits {
    std::string translationId = "tItem";
    std::string repairFunction = "NONE";
    bool autoRepair = false;
    bool supportMenu = false;
    std::uint32_t led = LED_SYSTEM_ERROR;
    SampleListErrorActions slError = SL_SHUTDOWN;
    SampleListErrorActions slStart = SL_BLOCK;
    bool log = true;
    std::string logDescription = "Trevolt";
    bool telvoAlarm = false;
    std::string telvoAlarmType = "Warning";
    bool makeFluidicsSafe = false;
    std::string tvStartErrorAction;
};

// An item of `owner` whose rule is the single check `check` (none: no rule, always healthy).
inline boost::shared_ptr<DiagnosticItem> MakeItem(DiagnosticsManager* owner, const ItemTraits& s, bool first,
                                                  const boost::shared_ptr<Check>& check = nullptr)
{
    boost::shared_ptr<DiagnosticItem> item(new DiagnosticItem(
        owner ? ItemOwnerOf(owner) : nullptr, s.translationId, s.repairFunction, s.autoRepair, s.supportMenu, s.led, s.slError, s.slStart, s.log,
        s.logDescription, s.telvoAlarm, s.telvoAlarmType, s.makeFluidicsSafe, s.tvStartErrorAction, first));
    if (check) {
        boost::shared_ptr<Rule> rule(new Rule(RULE_AND, 0));
        rule->AddCheck(check);
        item->SetRule(rule);
    }
    return item;
}

// Everything the observers hear, as text lines in order: "state 8", "log 1|Error|text|0", "telvo text",
// "fluidics", "failure 1". Thread-safe; Await blocks (real time, bounded) until a condition holds.
class Recorder {
public:
    void Connect(DiagnosticsManager& m)
    {
        m.AddObserver([this](int s) { Add("state " + std::to_string(s)); });
        m.AddLogObserver([this](bool problem, std::string d, std::string t, bool f) {
            Add("log " + std::to_string(problem) + "|" + d + "|" + t + "|" + std::to_string(f));
        });
        m.AddTelvoAlarmObserver([this](std::string t) { Add("telvo " + t); });
        m.AddMakeFluidicsSafeObserver([this] { Add("fluidics"); });
        m.AddMsHealthCheckFailureObserver([this](bool f) { Add("failure " + std::to_string(f)); });
    }
    void Add(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(line);
        }
        m_cv.notify_all();
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    // Lines starting with `prefix`.
    std::vector<std::string> Only(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.clear();
    }
    // Waits until `count` lines start with `prefix`; false after `ms` of real time.
    bool Await(const std::string& prefix, std::size_t count, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            std::size_t n = 0;
            for (const std::string& l : m_lines)
                if (l.compare(0, prefix.size(), prefix) == 0) ++n;
            return n >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

// Polls `condition` in real time until it holds; false after `ms`. For conditions no event announces.
inline bool Eventually(const std::function<bool()>& condition, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testing
}  // namespace VTL
