// RunJournal: the history of one vantrel run, as JSON lines in the setup's journal
// (state/journal.jsonl, rotated; host/standalone/journal.h). It writes every new state, every failure
// the engine logs, Telvo alarms, fluidics requests, repairs, reloads and how each load ended, and the
// run's start and stop; each line is on the file before the observer that wrote it returns.
//
// Threads: the engine's observers call it on the engine's threads; lines never interleave.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "host/standalone/journal.h"

namespace VTL {

class DiagnosticsManager;
namespace standalone {
struct SetupEvent;
}

namespace cli {

class RunJournal {
public:
    // The journal of the setup folder `setup`: SETUP/state/journal.jsonl.
    static std::string PathFor(const std::string& setup);

    explicit RunJournal(const std::string& path);

    // Registers the observers (once; they stay for the process's life, so the object must too).
    void Connect(DiagnosticsManager& engine);
    // Events the command sees itself.
    void Started(const std::string& setup, const std::string& configuration);
    void Stopped();
    void RepairRequested();
    void Setup(const standalone::SetupEvent& event);

    const std::string& Path() const { return m_journal.Path(); }

private:
    // One line: the time and the event's name, then `fields` (an object).
    void Write(const std::string& event, const nlohmann::ordered_json& fields);
    void OnState(DiagnosticsManager& engine, int code);

    standalone::Journal m_journal;
    std::mutex m_mutex;  // the members below
    bool m_complained = false;
    int m_lastCode = -1;
    std::string m_lastId = "\x01";
};

}  // namespace cli
}  // namespace VTL
