// FaultRegistry: passes every call to another store and injects the failures tests need: opens that
// fail with a chosen error, changes that fail, and a value that changes between the two calls of a query
// (its size or type as the data read sees it). It also counts the calls. Handles are the inner store's.
// Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/registry.h"

namespace VTL {
namespace platform {

class FaultRegistry : public Registry {
public:
    static constexpr DWORD kKeepType = 0xFFFFFFFFu;

    explicit FaultRegistry(Registry& inner) : m_inner(inner) {}

    // The next `count` opens (CreateKeyEx, OpenKeyEx) fail with `error` without reaching the store.
    void FailNextOpens(int count, LSTATUS error = kErrorAccessDenied);
    // The next `count` changes (SetValueEx, DeleteValue, DeleteKeyTree, ApplyChanges) fail with `error`.
    void FailNextWrites(int count, LSTATUS error = kErrorAccessDenied);
    // Every query of value `name` (any case) that reads data, that is with a buffer, sees the value as if
    // another writer had changed it since the size query: `sizeDelta` bytes longer (zero bytes appended)
    // or shorter, and of type `type` unless kKeepType. A longer value than the buffer gives kErrorMoreData.
    void ChangeBetweenReads(const std::string& name, int sizeDelta, DWORD type = kKeepType);
    void ClearFaults();

    int OpenCalls() const { return m_opens.load(); }
    int QueryCalls() const { return m_queries.load(); }
    int WriteCalls() const { return m_writes.load(); }

    LSTATUS CreateKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                        DWORD* disposition = nullptr) override;
    LSTATUS OpenKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result) override;
    LSTATUS CloseKey(HKEY key) override;
    LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
    LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
    LSTATUS DeleteValue(HKEY key, const std::string& name) override;
    LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) override;
    LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) override;
    LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) override;
    LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) override;
    bool IsReadOnly() const override { return m_inner.IsReadOnly(); }

private:
    // kErrorSuccess, or the injected error of the next call of that kind.
    LSTATUS NextOpenFault();
    LSTATUS NextWriteFault();

    Registry& m_inner;
    std::mutex m_mutex;
    int m_failOpens = 0;
    LSTATUS m_openError = kErrorSuccess;
    int m_failWrites = 0;
    LSTATUS m_writeError = kErrorSuccess;
    bool m_change = false;
    std::string m_changeName;  // folded
    int m_sizeDelta = 0;
    DWORD m_changeType = kKeepType;
    std::atomic<int> m_opens{0};
    std::atomic<int> m_queries{0};
    std::atomic<int> m_writes{0};
};

}  // namespace platform
}  // namespace VTL
