// StandaloneHost: the host services this project ships, all in memory. Install() makes it the process's
// host; its control API lets tests and the vantrel command play the instrument PC: set properties and
// target-registry entries, switch the ion mode, start scans, read the status values written, capture
// trace lines. Every member is thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/acquisition.h"
#include "host/application.h"
#include "host/services.h"
#include "host/trace.h"
#include "host/translation.h"

namespace VTL {
namespace standalone {

struct TranslatedText {
    std::string message;
    std::string advice;
    std::string console;
};

class StandaloneHost;

class Translator : public TrevoltTranslator {
public:
    explicit Translator(StandaloneHost& host, bool english) : m_host(host), m_english(english) {}
    bool IsOpen() const override;
    _bstr_t Message(const char* id) const override;
    _bstr_t Advice(const char* id) const override;
    _bstr_t ConsoleText(const char* id) const override;

private:
    StandaloneHost& m_host;
    bool m_english;
};

class Application : public CMSApp {
public:
    explicit Application(StandaloneHost& host) : m_host(host) {}
    MultipleIonMode GetMultipleIonMode() const override;
    ParameterModes GetCurrentParamMode() const override;
    InstrumentIonMode GetCurrentIonMode() const override;
    bool IsNanoFlow() const override;
    bool AcceptFile(const char* path, int kind, int reserved) const override;
    void FixOperate() override;
    void FixGas() override;

private:
    StandaloneHost& m_host;
};

class StandaloneHost : public ITraceFacility,
                       public ITranslationLibrary,
                       public CTargetRegistryClient,
                       public IDefinitions,
                       public IFerrantConnection,
                       public ISecurity,
                       public IPropertyLibrary,
                       public IStatusLibrary {
public:
    StandaloneHost();
    ~StandaloneHost() override;  // uninstalls itself when installed and stops its notification thread

    // Makes this object the process's host services (all of them, the application object when present).
    void Install();
    void Uninstall();

    // --- trace facility
    void SetTraceLevels(int zone2, int global);
    // Every line is also passed to the sink when one is set (it runs under no lock of the host).
    void SetTraceSink(std::function<void(const std::string&)> sink);
    void SetCaptureTrace(bool capture);
    std::vector<std::string> TraceLines();
    void ClearTraceLines();
    int GetZoneTraceLogLevel(int zone) override;
    int GetGlobalTraceLogLevel() override;
    void WriteLine(const std::string& line) override;
    bool TellsLevelChanges() const override { return true; }  // SetTraceLevels tells them

    // --- translators
    void SetTranslatorsOpen(bool current, bool english);
    void SetText(const std::string& language, const std::string& id, const TranslatedText& text);
    // Replaces every text of every language at once (a catalog re-read).
    void ReplaceTexts(const std::map<std::string, std::map<std::string, TranslatedText>>& texts);
    // The current language; "English" is the English translator's language.
    void SetLanguage(const std::string& language);
    TrevoltTranslator* Current() override { return &m_current; }
    TrevoltTranslator* English() override { return &m_english; }

    // --- acquisition notifications, delivered on the host's own notification thread
    // Queues a state change; returns at once.
    void PostAcquisitionState(AcquisitionState state);
    void StartScan() { PostAcquisitionState(ACQ_SCAN_START); }
    // Blocks until every posted notification has been delivered.
    void FlushAcquisition();

    // --- application object
    void SetApplicationPresent(bool present);
    void SetIonMode(InstrumentIonMode mode);
    void SetMultipleIonMode(MultipleIonMode mode);
    void SetNanoFlow(bool nano);
    void SetParamMode(ParameterModes mode);
    // By default a file is accepted when it exists and can be read (a path written for the original
    // platform is read through the drive map); tests may refuse every file.
    void SetRefuseFiles(bool refuse);
    // Called when the repairs run (after they are counted).
    void SetRepairActions(std::function<void()> fixOperate, std::function<void()> fixGas);
    int OperateRepairs();
    int GasRepairs();

    // --- target registry
    void SetTargetEntry(const std::string& key, const std::string& value);
    void RemoveTargetEntry(const std::string& key);
    void ClearTargetEntries();
    // Replaces every entry at once, so a reader never sees a half-replaced registry.
    void ReplaceTargetEntries(const std::map<std::string, std::string>& entries);
    bool GetEntry(const std::string& key, std::string& value) const override;

    // --- definitions, data system, security
    void SetProjectPath(const std::string& path);
    void SetFerrant(bool isFerrant, const std::string& systemName);
    void SetSecurityState(bool enabled, bool light, int role);
    std::string GetProjectPath() override;
    int IsFerrantSystem() override;
    std::string System() override;
    int IsSecurityEnabled() override;
    int UsesSecurityLight() override;
    int CurrentRole() override;

    // --- instrument properties
    void SetProperty(const std::string& symbol, double value);
    void RemoveProperty(const std::string& symbol);
    // Sets every property of `values` and removes every other one, at once. Handles stay stable.
    void ReplaceProperties(const std::map<std::string, double>& values);
    // The value of a property; false when there is none.
    bool Property(const std::string& symbol, double& value);
    PropertyHandle GetHandle(const char* symbol) override;
    double GetLastTransferValue(PropertyHandle handle) override;

    // --- status values
    void SetInt(int id, int value) override;
    void SetString(int id, const std::string& text) override;
    bool StatusInt(int id, int& value);
    bool StatusString(int id, std::string& text);
    // Every write in order, as "id=value".
    std::vector<std::string> StatusWrites();
    void ClearStatus();
    // Called after each status write (outside the host's lock).
    void SetStatusListener(std::function<void(int id, const std::string& value)> listener);

private:
    friend class Translator;
    friend class Application;
    void NotificationLoop();

    // One field of the host's state, written or read under m_mutex.
    template <typename Field, typename Value>
    void Store(Field& field, Value&& value)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        field = std::forward<Value>(value);
    }
    template <typename Field>
    Field Load(const Field& field) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return field;
    }

    mutable std::mutex m_mutex;
    Translator m_current{*this, false};
    Translator m_english{*this, true};
    Application m_app{*this};
    bool m_installed = false;

    // Read before every trace line the engine might write, so they are read without the lock.
    std::atomic<int> m_zoneLevel{0};
    std::atomic<int> m_globalLevel{0};
    bool m_capture = true;
    std::vector<std::string> m_traceLines;
    std::shared_ptr<std::function<void(const std::string&)>> m_traceSink;

    bool m_currentOpen = true;
    bool m_englishOpen = true;
    std::string m_language = "English";
    std::map<std::string, std::map<std::string, TranslatedText>> m_texts;

    bool m_appPresent = true;
    InstrumentIonMode m_ionMode = ES_MODE;
    MultipleIonMode m_multipleIonMode = NO_DUAL_MODE;
    bool m_nanoFlow = false;
    ParameterModes m_paramMode = 0;
    bool m_refuseFiles = false;
    int m_operateRepairs = 0;
    int m_gasRepairs = 0;
    std::function<void()> m_fixOperate;
    std::function<void()> m_fixGas;

    std::map<std::string, std::string> m_targetEntries;
    std::string m_projectPath;
    bool m_ferrant = false;
    std::string m_ferrantName;
    bool m_securityEnabled = false;
    bool m_securityLight = false;
    int m_role = 0;

    std::map<std::string, PropertyHandle> m_propertyHandles;
    std::map<PropertyHandle, double> m_propertyValues;
    PropertyHandle m_lastHandle = 0;

    std::map<int, int> m_statusInts;
    std::map<int, std::string> m_statusStrings;
    std::vector<std::string> m_statusWrites;
    std::shared_ptr<std::function<void(int, const std::string&)>> m_statusListener;

    // acquisition thread
    std::mutex m_acqMutex;
    std::condition_variable m_acqCv;
    std::deque<AcquisitionState> m_acqQueue;
    bool m_acqBusy = false;
    bool m_acqStop = false;
    std::thread m_acqThread;
};

}  // namespace standalone
}  // namespace VTL
