/*
 * Holds the state of a simulated instrument in memory and answers the engine's service calls from
 * it: setters change the members, the service functions read them, and m_mutex guards what they
 * share. Install registers this one object for the services and, when an application is present,
 * its application object; Uninstall takes them out again. The trace sink, status listener and
 * repair actions are copied under the lock and called after it is released, so they may call back
 * into the host. Acquisition states go another way, through a queue with its own mutex that a
 * thread empties from construction to destruction.
 */
#include "host/standalone/standalone_host.h"

#include <fstream>

#include "host/standalone/trace_writer.h"
#include "common/contain.h"
#include "common/path.h"
#include "platform/env.h"

namespace VTL {
namespace standalone {

namespace {
// Gives null for an unknown language, a null id or an unknown id. The pointer leads into the map
// itself, so the caller must hold m_mutex until it has copied what it needs.
const TranslatedText* Find(const std::map<std::string, std::map<std::string, TranslatedText>>& texts,
                           const std::string& language, const char* id)
{
    auto lang = texts.find(language);
    // The null test has to come before the lookup below, which makes a std::string from id.
    if (lang == texts.end() || !id) return nullptr;
    auto it = lang->second.find(id);
    return it == lang->second.end() ? nullptr : &it->second;
}
}  // namespace

// --- Translator

bool Translator::IsOpen() const
{
    std::lock_guard<std::mutex> g(m_host.m_mutex);
    return m_english ? m_host.m_englishOpen : m_host.m_currentOpen;
}

// The text is copied into the result while the lock is held, so a later replacement of the
// catalogs cannot touch it. An unknown id gives an empty string.
_bstr_t Translator::Message(const char* id) const
{
    std::lock_guard<std::mutex> g(m_host.m_mutex);
    // The English translator ignores the current language. The other one does not fall back to
    // English: an id missing from the German catalog gives nothing even if English has it.
    const TranslatedText* t = Find(m_host.m_texts, m_english ? "English" : m_host.m_language, id);
    return t ? t->message : _bstr_t();
}

_bstr_t Translator::Advice(const char* id) const
{
    std::lock_guard<std::mutex> g(m_host.m_mutex);
    const TranslatedText* t = Find(m_host.m_texts, m_english ? "English" : m_host.m_language, id);
    return t ? t->advice : _bstr_t();
}

_bstr_t Translator::ConsoleText(const char* id) const
{
    std::lock_guard<std::mutex> g(m_host.m_mutex);
    const TranslatedText* t = Find(m_host.m_texts, m_english ? "English" : m_host.m_language, id);
    return t ? t->console : _bstr_t();
}

// --- Application

MultipleIonMode Application::GetMultipleIonMode() const { return m_host.Load(m_host.m_multipleIonMode); }

ParameterModes Application::GetCurrentParamMode() const { return m_host.Load(m_host.m_paramMode); }

InstrumentIonMode Application::GetCurrentIonMode() const { return m_host.Load(m_host.m_ionMode); }

bool Application::IsNanoFlow() const { return m_host.Load(m_host.m_nanoFlow); }

// The two numbers have no influence on the answer. A host set to refuse files does so before it
// looks at the path, and a null path is refused too.
bool Application::AcceptFile(const char* path, int, int) const
{
    {
        std::lock_guard<std::mutex> g(m_host.m_mutex);
        if (m_host.m_refuseFiles) return false;
    }
    if (!path) return false;
    // The instrument accepts a file that is there (through the Env, so a test's files in memory count).
    platform::FileStatus status;
    // The lock is already released here, so a slow disk does not hold up the other services.
    platform::Env& env = platform::GetEnv();
    return env.Stat(env.NativePathOf(path), status) && !status.isDirectory;
}

// The request is counted even when no action is set. The action is copied and runs after the lock
// is released, because one that sets a property takes m_mutex again in SetProperty and would
// otherwise block itself.
void Application::FixOperate()
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> g(m_host.m_mutex);
        ++m_host.m_operateRepairs;
        action = m_host.m_fixOperate;
    }
    if (action) action();
}

void Application::FixGas()
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> g(m_host.m_mutex);
        ++m_host.m_gasRepairs;
        action = m_host.m_fixGas;
    }
    if (action) action();
}

// --- StandaloneHost

StandaloneHost::StandaloneHost() { m_acqThread = std::thread([this] { NotificationLoop(); }); }

// The thread is ended first, so no observer is still being notified when the services are taken
// out. States still in the queue are dropped.
StandaloneHost::~StandaloneHost()
{
    {
        std::lock_guard<std::mutex> g(m_acqMutex);
        // Set under the mutex: otherwise the thread could test the flag, miss the change and then
        // sleep through the wake-up.
        m_acqStop = true;
        m_acqCv.notify_all();
    }
    // The lock must be released by now, since the thread needs it to wake and see the flag.
    m_acqThread.join();
    Uninstall();
}

// The services receive a plain pointer to this object, so it has to live until Uninstall, which
// the destructor calls.
void StandaloneHost::Install()
{
    SetTraceFacility(this);
    SetTranslationLibrary(this);
    SetTargetRegistryClient(this);
    SetDefinitions(this);
    SetFerrantConnection(this);
    SetSecurity(this);
    SetPropertyLibrary(this);
    SetStatusLibrary(this);
    bool present;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_installed = true;
        present = m_appPresent;
    }
    // An absent application is registered as null, which is how the engine sees that there is
    // none.
    SetApplicationObject(present ? &m_app : nullptr);
}

void StandaloneHost::Uninstall()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A host that was not installed leaves the services alone, so destroying it does not
        // remove those of another host. It also makes a second call do nothing.
        if (!m_installed) return;
        m_installed = false;
    }
    SetTraceFacility(nullptr);
    SetTranslationLibrary(nullptr);
    SetTargetRegistryClient(nullptr);
    SetDefinitions(nullptr);
    SetFerrantConnection(nullptr);
    SetSecurity(nullptr);
    SetPropertyLibrary(nullptr);
    SetStatusLibrary(nullptr);
    SetApplicationObject(nullptr);
}

// trace

void StandaloneHost::SetTraceLevels(int zone2, int global)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_zoneLevel = zone2;
        m_globalLevel = global;
    }
    // Called once both levels are stored and the lock is free, so that whoever reads them in
    // response gets the new values.
    TraceLevelsChanged();
}

void StandaloneHost::SetTraceSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // An empty function is stored as null, so the writer has one test to make. The shared pointer
    // keeps a replaced sink alive until a thread still inside it has returned.
    m_traceSink = sink ? std::make_shared<std::function<void(const std::string&)>>(std::move(sink)) : nullptr;
}

void StandaloneHost::SetCaptureTrace(bool capture) { Store(m_capture, capture); }

std::vector<std::string> StandaloneHost::TraceLines() { return Load(m_traceLines); }

void StandaloneHost::ClearTraceLines()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_traceLines.clear();
}

int StandaloneHost::GetZoneTraceLogLevel(int zone)
{
    // Zone 2 is the one zone with a level here; another zone answers 0. The level is read without
    // the mutex to keep the question cheap, so a reader may briefly see one level new and the
    // other old.
    return zone == 2 ? m_zoneLevel.load(std::memory_order_relaxed) : 0;
}

int StandaloneHost::GetGlobalTraceLogLevel() { return m_globalLevel.load(std::memory_order_relaxed); }

void StandaloneHost::WriteLine(const std::string& line)
{
    std::shared_ptr<std::function<void(const std::string&)>> sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_capture) m_traceLines.push_back(line);
        sink = m_traceSink;
    }
    // Called without the lock, so two threads' lines may reach the sink in another order than the
    // captured one.
    if (sink) (*sink)(line);
}

// translators

void StandaloneHost::SetTranslatorsOpen(bool current, bool english)
{
    // The flags are independent of the texts: a translator marked closed still finds what the
    // catalogs hold.
    std::lock_guard<std::mutex> g(m_mutex);
    m_currentOpen = current;
    m_englishOpen = english;
}

void StandaloneHost::SetText(const std::string& language, const std::string& id, const TranslatedText& text)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Creates the language if it is new and replaces the whole entry, message, advice and console
    // text together.
    m_texts[language][id] = text;
}

void StandaloneHost::ReplaceTexts(const std::map<std::string, std::map<std::string, TranslatedText>>& texts)
{
    Store(m_texts, texts);
}

void StandaloneHost::SetLanguage(const std::string& language) { Store(m_language, language); }

// acquisition

void StandaloneHost::PostAcquisitionState(AcquisitionState state)
{
    // Returns without waiting for the observers; FlushAcquisition does that.
    std::lock_guard<std::mutex> g(m_acqMutex);
    m_acqQueue.push_back(state);
    m_acqCv.notify_all();
}

// Waits until every posted state has been delivered, or the host is stopping. An empty queue is
// not enough, since the loop removes a state before notifying, hence the busy flag. An observer
// must not call this: the flag stays set until that observer returns.
void StandaloneHost::FlushAcquisition()
{
    std::unique_lock<std::mutex> lock(m_acqMutex);
    m_acqCv.wait(lock, [this] { return (m_acqQueue.empty() && !m_acqBusy) || m_acqStop; });
}

void StandaloneHost::NotificationLoop()
{
    ScopedThreadName name("acquisition");
    std::unique_lock<std::mutex> lock(m_acqMutex);
    for (;;) {
        m_acqCv.wait(lock, [this] { return m_acqStop || !m_acqQueue.empty(); });
        // Tested before the queue is read, so stopping wins over states still waiting.
        if (m_acqStop) return;
        AcquisitionState state = m_acqQueue.front();
        m_acqQueue.pop_front();
        m_acqBusy = true;
        // Released while observers run, so that one of them can post a further state, which the
        // next round picks up.
        lock.unlock();
        // A host's notifier survives a failing observer.
        IgnoreExceptions([&] { AcquisitionObserverList::Instance().Notify(state); });
        lock.lock();
        m_acqBusy = false;
        // Wakes the flushers, which share this condition variable with the loop.
        m_acqCv.notify_all();
    }
}

// application object

void StandaloneHost::SetApplicationPresent(bool present)
{
    bool installed;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_appPresent = present;
        installed = m_installed;
    }
    // Before installation only the flag changes, and Install reads it later.
    if (installed) SetApplicationObject(present ? &m_app : nullptr);
}

void StandaloneHost::SetIonMode(InstrumentIonMode mode) { Store(m_ionMode, mode); }

void StandaloneHost::SetMultipleIonMode(MultipleIonMode mode) { Store(m_multipleIonMode, mode); }

void StandaloneHost::SetNanoFlow(bool nano) { Store(m_nanoFlow, nano); }

void StandaloneHost::SetParamMode(ParameterModes mode) { Store(m_paramMode, mode); }

void StandaloneHost::SetRefuseFiles(bool refuse) { Store(m_refuseFiles, refuse); }

void StandaloneHost::SetRepairActions(std::function<void()> fixOperate, std::function<void()> fixGas)
{
    // Both actions change together; passing an empty function removes that action.
    std::lock_guard<std::mutex> g(m_mutex);
    m_fixOperate = std::move(fixOperate);
    m_fixGas = std::move(fixGas);
}

int StandaloneHost::OperateRepairs() { return Load(m_operateRepairs); }

int StandaloneHost::GasRepairs() { return Load(m_gasRepairs); }

// target registry

void StandaloneHost::SetTargetEntry(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_targetEntries[key] = value;
}

void StandaloneHost::RemoveTargetEntry(const std::string& key)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_targetEntries.erase(key);
}

void StandaloneHost::ClearTargetEntries()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_targetEntries.clear();
}

void StandaloneHost::ReplaceTargetEntries(const std::map<std::string, std::string>& entries)
{
    Store(m_targetEntries, entries);
}

// When the key is missing, value keeps what the caller had in it.
bool StandaloneHost::GetEntry(const std::string& key, std::string& value) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_targetEntries.find(key);
    if (it == m_targetEntries.end()) return false;
    value = it->second;
    return true;
}

// definitions, data system, security

void StandaloneHost::SetProjectPath(const std::string& path) { Store(m_projectPath, path); }

void StandaloneHost::SetFerrant(bool isFerrant, const std::string& systemName)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ferrant = isFerrant;
    m_ferrantName = systemName;
}

void StandaloneHost::SetSecurityState(bool enabled, bool light, int role)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_securityEnabled = enabled;
    m_securityLight = light;
    m_role = role;
}

std::string StandaloneHost::GetProjectPath() { return Load(m_projectPath); }

int StandaloneHost::IsFerrantSystem() { return Load(m_ferrant) ? 1 : 0; }

std::string StandaloneHost::System() { return Load(m_ferrantName); }

int StandaloneHost::IsSecurityEnabled() { return Load(m_securityEnabled) ? 1 : 0; }

int StandaloneHost::UsesSecurityLight() { return Load(m_securityLight) ? 1 : 0; }

int StandaloneHost::CurrentRole() { return Load(m_role); }

// properties

void StandaloneHost::SetProperty(const std::string& symbol, double value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A removed symbol that comes back gets a fresh handle: its old one stays dead.
    PropertyHandle& h = m_propertyHandles[symbol];
    // A symbol seen for the first time enters the map with 0, meaning no handle, and takes the
    // next number. An existing symbol keeps its handle, so handles the engine has stored stay good
    // when a value changes.
    if (h == 0) h = static_cast<PropertyHandle>(++m_lastHandle);
    m_propertyValues[h] = value;
}

// The value goes but the name stays with handle 0. The old handle then reads as 0.0, and an
// unknown symbol is ignored.
void StandaloneHost::RemoveProperty(const std::string& symbol)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_propertyHandles.find(symbol);
    if (it == m_propertyHandles.end()) return;
    m_propertyValues.erase(it->second);
    // The handle number stays reserved so that no other symbol is ever given it.
    it->second = 0;
}

// Makes the properties exactly those in values, under one lock so that no reader sees a mixture.
// With A = 1 and B = 2 present and A = 10 given, B loses its value and handle while A keeps its
// handle and becomes 10.
void StandaloneHost::ReplaceProperties(const std::map<std::string, double>& values)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto& entry : m_propertyHandles) {
        if (entry.second != 0 && values.find(entry.first) == values.end()) {
            m_propertyValues.erase(entry.second);
            entry.second = 0;
        }
    }
    for (const auto& v : values) {
        PropertyHandle& h = m_propertyHandles[v.first];
        if (h == 0) h = static_cast<PropertyHandle>(++m_lastHandle);
        m_propertyValues[h] = v.second;
    }
}

bool StandaloneHost::Property(const std::string& symbol, double& value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_propertyHandles.find(symbol);
    // Handle 0 marks a removed symbol. Unlike GetLastTransferValue, the answer tells a missing
    // property from one whose value is 0.
    if (it == m_propertyHandles.end() || it->second == 0) return false;
    auto v = m_propertyValues.find(it->second);
    if (v == m_propertyValues.end()) return false;
    value = v->second;
    return true;
}

PropertyHandle StandaloneHost::GetHandle(const char* symbol)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_propertyHandles.find(symbol);
    // Gives 0 for a symbol never set and for a removed one alike.
    return it == m_propertyHandles.end() ? 0 : it->second;
}

// A handle without a value reads as 0.0, which the caller cannot tell from a property that is 0.
double StandaloneHost::GetLastTransferValue(PropertyHandle handle)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_propertyValues.find(handle);
    return it == m_propertyValues.end() ? 0.0 : it->second;
}

// status

void StandaloneHost::SetInt(int id, int value)
{
    std::shared_ptr<std::function<void(int, const std::string&)>> listener;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_statusInts[id] = value;
        // The map keeps the latest value for each id and this list keeps every write in order:
        // setting id 5 to 1 and then to 2 leaves 2 in the map and "5=1", "5=2" here.
        m_statusWrites.push_back(std::to_string(id) + "=" + std::to_string(value));
        listener = m_statusListener;
    }
    if (listener) (*listener)(id, std::to_string(value));
}

void StandaloneHost::SetString(int id, const std::string& text)
{
    std::shared_ptr<std::function<void(int, const std::string&)>> listener;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Texts have their own map, so one id can hold a number and a text at once; both kinds
        // share the list of writes.
        m_statusStrings[id] = text;
        m_statusWrites.push_back(std::to_string(id) + "=" + text);
        listener = m_statusListener;
    }
    if (listener) (*listener)(id, text);
}

bool StandaloneHost::StatusInt(int id, int& value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_statusInts.find(id);
    if (it == m_statusInts.end()) return false;
    value = it->second;
    return true;
}

bool StandaloneHost::StatusString(int id, std::string& text)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_statusStrings.find(id);
    if (it == m_statusStrings.end()) return false;
    text = it->second;
    return true;
}

std::vector<std::string> StandaloneHost::StatusWrites() { return Load(m_statusWrites); }

// Forgets what was written but keeps the listener.
void StandaloneHost::ClearStatus()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_statusInts.clear();
    m_statusStrings.clear();
    m_statusWrites.clear();
}

void StandaloneHost::SetStatusListener(std::function<void(int, const std::string&)> listener)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Stored like the trace sink: a call already running on another thread finishes with the
    // listener it copied.
    m_statusListener =
        listener ? std::make_shared<std::function<void(int, const std::string&)>>(std::move(listener)) : nullptr;
}

}  // namespace standalone
}  // namespace VTL
