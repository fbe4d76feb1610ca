/*
 * Sits between a caller and another registry store and makes chosen calls go wrong. Opens and
 * changes each draw on a countdown of their own: while it is above zero the call returns the
 * planned error and the store stays untouched, otherwise the call goes through. Queries have no
 * countdown; data reads of one named value are altered on the way back until the faults are
 * cleared. The plans share one mutex, which is released before the inner store is called.
 */
#include "platform/fault/fault_registry.h"
#include "common/text.h"

#include <algorithm>
#include <cstring>

namespace VTL {
namespace platform {

namespace {
}  // namespace

// Replaces an earlier plan rather than adding to it: a count of 3 followed by a count of 1 leaves
// one failing open.
void FaultRegistry::FailNextOpens(int count, LSTATUS error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpens = count;
    m_openError = error;
}

void FaultRegistry::FailNextWrites(int count, LSTATUS error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWrites = count;
    m_writeError = error;
}

// The name is folded here and again at each query, so the two compare without regard to case. The
// change stays in force until ClearFaults.
void FaultRegistry::ChangeBetweenReads(const std::string& name, int sizeDelta, DWORD type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_change = true;
    m_changeName = AsciiLower(name);
    m_sizeDelta = sizeDelta;
    m_changeType = type;
}

void FaultRegistry::ClearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpens = 0;
    m_failWrites = 0;
    m_change = false;
}

LSTATUS FaultRegistry::NextOpenFault()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failOpens <= 0) return kErrorSuccess;
    --m_failOpens;
    return m_openError;
}

LSTATUS FaultRegistry::NextWriteFault()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failWrites <= 0) return kErrorSuccess;
    --m_failWrites;
    return m_writeError;
}

LSTATUS FaultRegistry::CreateKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                                   DWORD* disposition)
{
    ++m_opens;
    LSTATUS fault = NextOpenFault();
    if (fault != kErrorSuccess) {
        // A caller that overlooks the error finds null here, not a stale handle.
        if (result) *result = nullptr;
        return fault;
    }
    return m_inner.CreateKeyEx(parent, subKey, access, result, disposition);
}

LSTATUS FaultRegistry::OpenKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result)
{
    ++m_opens;
    LSTATUS fault = NextOpenFault();
    if (fault != kErrorSuccess) {
        if (result) *result = nullptr;
        return fault;
    }
    return m_inner.OpenKeyEx(parent, subKey, access, result);
}

LSTATUS FaultRegistry::CloseKey(HKEY key) { return m_inner.CloseKey(key); }

LSTATUS FaultRegistry::QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size)
{
    ++m_queries;
    bool change = false;
    int delta = 0;
    DWORD changedType = kKeepType;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A size query passes a null buffer and so gets the real size; the altered value first
        // shows at the data read.
        change = m_change && data && AsciiLower(name) == m_changeName;
        delta = m_sizeDelta;
        changedType = m_changeType;
    }
    if (!change) return m_inner.QueryValueEx(key, name, type, data, size);
    if (!size) return kErrorInvalidParameter;

    // Read the value as it really is, then show the caller the changed one.
    DWORD realType = kRegNone, realSize = 0;
    LSTATUS r = m_inner.QueryValueEx(key, name, &realType, nullptr, &realSize);
    if (r != kErrorSuccess) return r;
    std::vector<BYTE> bytes(realSize);
    r = m_inner.QueryValueEx(key, name, &realType, bytes.data(), &realSize);
    if (r != kErrorSuccess) return r;
    // Signed 64-bit arithmetic keeps a negative delta from wrapping: 4 bytes with a delta of -6
    // give -2, which the resize turns into 0. A delta of 2 gives 6 bytes, the last two zero.
    long long changed = static_cast<long long>(realSize) + delta;
    bytes.resize(static_cast<std::size_t>(std::max(0LL, changed)), 0);
    if (type) *type = changedType == kKeepType ? realType : changedType;
    DWORD n = static_cast<DWORD>(bytes.size());
    // With 6 bytes for a buffer of 4, the caller gets kErrorMoreData and a size of 6, and its
    // buffer stays as it was.
    if (*size < n) {
        *size = n;
        return kErrorMoreData;
    }
    if (n) std::memcpy(data, bytes.data(), n);
    *size = n;
    return kErrorSuccess;
}

LSTATUS FaultRegistry::SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size)
{
    ++m_writes;
    LSTATUS fault = NextWriteFault();
    return fault != kErrorSuccess ? fault : m_inner.SetValueEx(key, name, type, data, size);
}

LSTATUS FaultRegistry::DeleteValue(HKEY key, const std::string& name)
{
    ++m_writes;
    LSTATUS fault = NextWriteFault();
    return fault != kErrorSuccess ? fault : m_inner.DeleteValue(key, name);
}

LSTATUS FaultRegistry::DeleteKeyTree(HKEY parent, const std::string& subKey)
{
    ++m_writes;
    LSTATUS fault = NextWriteFault();
    return fault != kErrorSuccess ? fault : m_inner.DeleteKeyTree(parent, subKey);
}

LSTATUS FaultRegistry::EnumKeys(HKEY key, std::vector<std::string>* names) { return m_inner.EnumKeys(key, names); }

LSTATUS FaultRegistry::EnumValues(HKEY key, std::vector<RegistryValue>* values)
{
    return m_inner.EnumValues(key, values);
}

// A batch uses up one planned failure however many changes it holds, and then none of them reaches
// the store.
LSTATUS FaultRegistry::ApplyChanges(const std::vector<RegistryChange>& changes)
{
    ++m_writes;
    LSTATUS fault = NextWriteFault();
    return fault != kErrorSuccess ? fault : m_inner.ApplyChanges(changes);
}

}  // namespace platform
}  // namespace VTL
