/*
 * Turns engine callbacks and the run command's own events into JSON lines appended to a setup's
 * journal. Connect registers observers that gather the fields; these and the command's events go
 * through Write, which adds the time and event name. OnState drops a signal that repeats the last
 * code and id. That last state and the once-only complaint flag share m_mutex, which must not be
 * held while calling Write.
 */
#include "cli/run_journal.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/utf8_path.h"
#include "cli/commands.h"
#include "cli/status_format.h"
#include "host/standalone/setup_host.h"
#include "vantrel/diagnostics_manager.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace cli {

// Keys in the order written: time and event first, for a person reading the file.
using json = nlohmann::ordered_json;

std::string RunJournal::PathFor(const std::string& setup)
{
    return platform::Utf8Of(platform::PathFromUtf8(setup) / "state" / "journal.jsonl");
}

RunJournal::RunJournal(const std::string& path) : m_journal(path)
{
    std::error_code ec;
    std::filesystem::create_directories(platform::PathFromUtf8(path).parent_path(), ec);  // Append tells
}

void RunJournal::Write(const std::string& event, const json& fields)
{
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    json line = {{"time", UtcTime(ms)}, {"event", event}};
    // update overwrites keys that already exist, so a field named time or event would replace the
    // stamp; callers must avoid both names.
    line.update(fields);
    std::string error;
    // An indent of -1 keeps the record on one line, and the replace handler substitutes invalid
    // UTF-8 where the default handler would throw out of an engine callback.
    if (m_journal.Append(line.dump(-1, ' ', false, json::error_handler_t::replace), error)) return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_complained) return;
    m_complained = true;
    PrintError("run", "the journal is not written: " + error);
}

void RunJournal::Connect(DiagnosticsManager& engine)
{
    engine.AddObserver([this, &engine](int code) { OnState(engine, code); });
    engine.AddLogObserver([this](bool problem, std::string description, std::string text, bool shutdown) {
        Write("failure", json{{"problem", problem}, {"description", description}, {"text", text},
                              {"sample_list_shutdown", shutdown}}
                             );
    });
    engine.AddTelvoAlarmObserver([this](std::string text) {
        Write("alarm", json{{"text", text}});
    });
    engine.AddMakeFluidicsSafeObserver([this] { Write("fluidics", json::object()); });
    engine.AddConfigurationObserver([this](const ConfigurationEvent& e) {
        json f = {{"configuration", e.path}};
        if (e.kind == ConfigurationEvent::kReload) {
            Write("reload", f);
            return;
        }
        f["attempts"] = e.attempts;
        if (e.kind == ConfigurationEvent::kInvalid) {
            // The engine publishes its invalid-configuration state without a state signal: this is it.
            f["reason"] = e.reason;
            Write("invalid_configuration", f);
            // Replaces the remembered state, so the next ordinary signal is written even if it
            // repeats the one before the bad configuration. Locked only after Write, which may
            // take the same mutex.
            std::lock_guard<std::mutex> g(m_mutex);
            m_lastCode = -1;
            m_lastId = kInvalidConfigurationTranslationId;
        } else {
            Write("configuration_loaded", f);
        }
    });
}

void RunJournal::OnState(DiagnosticsManager& engine, int code)
{
    const std::string id = engine.GetCurrentTranslationId();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Both parts must match to count as a repeat: the same code with another id is still
        // written.
        if (code == m_lastCode && id == m_lastId) return;
        m_lastCode = code;
        m_lastId = id;
    }
    // Readiness as the engine evaluated it: the state after a load is 0 while it is still initialising.
    json f = {{"readiness", engine.IsHealthy() ? "READY" : "NOT_READY"}, {"led", code}, {"translation_id", id}};
    if (!id.empty()) {
        f["message"] = std::string(engine.GetTranslator()->Message(id.c_str()));
        f["english_message"] = std::string(engine.GetEnglishTranslator()->Message(id.c_str()));
    }
    // Called outside the lock, because Write takes m_mutex when an append fails and a std::mutex
    // cannot be locked twice by one thread.
    Write("state", f);
}

void RunJournal::Started(const std::string& setup, const std::string& configuration)
{
    Write("started", json{{"setup", setup}, {"configuration", configuration}});
}

void RunJournal::Stopped() { Write("stopped", json::object()); }

void RunJournal::RepairRequested() { Write("repair", json{{"requested", true}}); }

void RunJournal::Setup(const standalone::SetupEvent& e)
{
    if (e.kind != standalone::SetupEvent::REPAIR) return;
    Write("repair", json{{"file", e.file}, {"sets", e.detail}});
}

}  // namespace cli
}  // namespace VTL
