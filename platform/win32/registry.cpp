// The system's registry behind the Registry interface: the 64-bit view (KEY_WOW64_64KEY on every open),
// through RegCreateKeyExW and its kin, UTF-8 inside and UTF-16 at the system's boundary.
//
// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-16 in the registry, as the system's own tools
// write and show them, and UTF-8 bytes for the engine: a write converts the caller's bytes (every zero a
// zero character, so the terminator and REG_MULTI_SZ's separators stay where they are); a read takes the
// value whole (the system's two-call read, again while the value grows meanwhile), converts it, and then
// answers the engine's two-call pattern from the UTF-8 bytes: the size query's size is the UTF-8 size, a
// buffer that size fits exactly, a smaller one is kErrorMoreData. Other types pass as they are.
//
// Handles: the store issues its own (a RegKeyObject per open system key), so a handle of another store
// or a closed one is refused as with the hives; the roots are the system's predefined keys.
//
// Thread-safety: the table of handles is guarded; the system's calls are safe from any thread.
#include "platform/win32/win32.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "platform/registry_key.h"
#include "platform/win32/wide.h"

namespace {

// The system's predefined keys, in the order of the engine's roots. Outside the engine's namespace: their
// macros name HKEY, which there is the engine's handle type.
const ::HKEY* SystemRootKeys()
{
    static const ::HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                   HKEY_CURRENT_CONFIG};
    return roots;
}

}  // namespace

namespace VTL {
namespace platform {

namespace {

using os::Narrow;
using os::Widen;
using os::WidenExact;

// The engine's registry types are platform::HKEY and so on; the system's are ::HKEY and so on.
using SysKey = ::HKEY;
using SysStatus = ::LSTATUS;

constexpr std::size_t kMaxNameChars = 16384;  // the longest value name and its terminator, in UTF-16 units

struct RawValue {
    std::wstring name;
    ::DWORD type = REG_NONE;
    std::vector<BYTE> data;  // as the system stores it (text: UTF-16)
};

// A key with everything below it, as read before a batch deletes it, to put it back.
struct RawTree {
    std::wstring name;
    std::vector<RawValue> values;
    std::vector<RawTree> children;
};

bool IsText(::DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

SysKey SystemRoot(int index) { return index >= 0 && index < kRootCount ? SystemRootKeys()[index] : nullptr; }

// The system's result in the contract's terms. Most codes are the same numbers; the rest fall to the
// nearest one, and what names none is an I/O failure of the store.
LSTATUS MapError(SysStatus rc)
{
    switch (rc) {
    case ERROR_SUCCESS: return kErrorSuccess;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kErrorFileNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CHILD_MUST_BE_VOLATILE:
    case ERROR_WRITE_PROTECT: return kErrorAccessDenied;
    case ERROR_INVALID_HANDLE:
    case ERROR_BADKEY: return kErrorInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return kErrorNotEnoughMemory;
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return kErrorInvalidParameter;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kErrorDiskFull;
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kErrorBusy;
    case ERROR_MORE_DATA: return kErrorMoreData;
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT: return kErrorBadDatabase;
    case ERROR_KEY_DELETED: return kErrorKeyDeleted;
    default: return kErrorIoFailed;
    }
}

// `subKey` for the system: empty components dropped (as the hives do), each at most 255 characters.
LSTATUS WideKeyPath(const std::string& subKey, std::wstring* out)
{
    out->clear();
    for (const std::string& part : KeyPathComponents(subKey)) {
        const std::wstring wide = Widen(part);
        if (wide.size() > kMaxKeyNameLength || part.find('\0') != std::string::npos) return kErrorInvalidParameter;
        if (!out->empty()) out->push_back(L'\\');
        *out += wide;
    }
    return kErrorSuccess;
}

LSTATUS WideValueName(const std::string& name, std::wstring* out)
{
    *out = Widen(name);
    return out->size() >= kMaxNameChars || name.find('\0') != std::string::npos ? kErrorInvalidParameter
                                                                                   : kErrorSuccess;
}

// The engine's bytes of a value as the system stores them; false for text that is not UTF-8.
bool ToStored(::DWORD type, const BYTE* data, std::size_t size, std::vector<BYTE>& out)
{
    if (!IsText(type)) {
        out.assign(data, data + size);
        return true;
    }
    std::wstring wide;
    if (!WidenExact(reinterpret_cast<const char*>(data), size, wide)) return false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(wide.data());
    out.assign(bytes, bytes + wide.size() * sizeof(wchar_t));
    return true;
}

// A stored value's bytes as the engine sees them: text in UTF-8 (a stray odd last byte is no character).
std::vector<BYTE> FromStored(::DWORD type, const std::vector<BYTE>& data)
{
    if (!IsText(type)) return data;
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], data.data(), wide.size() * sizeof(wchar_t));
    const std::string narrow = Narrow(wide.data(), wide.size());
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

SysStatus OpenSystemKey(SysKey parent, const std::wstring& path, REGSAM access, SysKey* key)
{
    return ::RegOpenKeyExW(parent, path.c_str(), 0, access | KEY_WOW64_64KEY, key);
}

// One value whole: the size, then the data, again when it grew in between.
SysStatus ReadRaw(SysKey key, const std::wstring& name, ::DWORD* type, std::vector<BYTE>& data)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        ::DWORD size = 0;
        SysStatus rc = ::RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        data.assign(size, 0);
        if (size == 0) return ERROR_SUCCESS;
        rc = ::RegQueryValueExW(key, name.c_str(), nullptr, type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_SUCCESS) data.resize(size);
        return rc;
    }
    return ERROR_MORE_DATA;
}

SysStatus RawValues(SysKey key, std::vector<RawValue>& values)
{
    values.clear();
    ::DWORD maxData = 0;
    SysStatus rc = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &maxData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<wchar_t> name(kMaxNameChars + 1);
    std::vector<BYTE> data(std::max<::DWORD>(maxData, 1));
    for (::DWORD i = 0;;) {
        ::DWORD nameLength = static_cast<::DWORD>(name.size()), size = static_cast<::DWORD>(data.size()), type = 0;
        rc = ::RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc == ERROR_MORE_DATA) {
            // A value grew since the key's sizes were read: the same index again with room for it.
            data.assign(std::max<std::size_t>(size, data.size() * 2), 0);
            continue;
        }
        if (rc != ERROR_SUCCESS) return rc;
        RawValue v;
        v.name.assign(name.data(), nameLength);
        v.type = type;
        v.data.assign(data.begin(), data.begin() + size);
        values.push_back(std::move(v));
        ++i;
    }
}

SysStatus RawKeyNames(SysKey key, std::vector<std::wstring>& names)
{
    names.clear();
    wchar_t name[kMaxKeyNameLength + 2];
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = static_cast<::DWORD>(sizeof name / sizeof name[0]);
        SysStatus rc = ::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        names.emplace_back(name, length);
    }
}

SysStatus ReadTree(SysKey key, RawTree& tree)
{
    SysStatus rc = RawValues(key, tree.values);
    std::vector<std::wstring> names;
    if (rc == ERROR_SUCCESS) rc = RawKeyNames(key, names);
    for (std::size_t i = 0; rc == ERROR_SUCCESS && i < names.size(); ++i) {
        SysKey child = nullptr;
        rc = OpenSystemKey(key, names[i], KEY_READ, &child);
        if (rc != ERROR_SUCCESS) break;
        RawTree sub;
        sub.name = names[i];
        rc = ReadTree(child, sub);
        ::RegCloseKey(child);
        tree.children.push_back(std::move(sub));
    }
    return rc;
}

SysStatus SetRaw(SysKey key, const RawValue& v)
{
    return ::RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.empty() ? nullptr : v.data.data(),
                            static_cast<::DWORD>(v.data.size()));
}

SysStatus WriteTree(SysKey parent, const RawTree& tree)
{
    SysKey key = nullptr;
    SysStatus rc = ::RegCreateKeyExW(parent, tree.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    for (std::size_t i = 0; rc == ERROR_SUCCESS && i < tree.values.size(); ++i) rc = SetRaw(key, tree.values[i]);
    for (std::size_t i = 0; rc == ERROR_SUCCESS && i < tree.children.size(); ++i) rc = WriteTree(key, tree.children[i]);
    ::RegCloseKey(key);
    return rc;
}

// Deletes `path` below `parent` with everything below it, in the 64-bit view.
SysStatus DeleteTree(SysKey parent, const std::wstring& path)
{
    SysKey key = nullptr;
    SysStatus rc = OpenSystemKey(parent, path, KEY_READ | KEY_SET_VALUE | DELETE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = ::RegDeleteTreeW(key, nullptr);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    return ::RegDeleteKeyExW(parent, path.c_str(), KEY_WOW64_64KEY, 0);
}

bool KeyExists(SysKey root, const std::wstring& path)
{
    SysKey key = nullptr;
    if (OpenSystemKey(root, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// The shortest leading part of `path` that does not exist yet (what creating `path` would make), or empty.
std::wstring FirstMissing(SysKey root, const std::wstring& path)
{
    std::size_t end = 0;
    while (end != std::wstring::npos) {
        end = path.find(L'\\', end + 1);
        const std::wstring prefix = path.substr(0, end);
        if (!KeyExists(root, prefix)) return prefix;
    }
    return std::wstring();
}

// A change of a batch, checked and in the system's terms.
struct SysChange {
    RegistryChange::Kind kind = RegistryChange::kCreateKey;
    SysKey root = nullptr;
    std::wstring path;
    RawValue value;
};

// What puts one applied change back.
struct Undo {
    enum Kind { kRemoveKey, kRestoreValue, kRemoveValue, kRestoreTree } kind = kRemoveKey;
    SysKey root = nullptr;
    std::wstring path;  // the key removed, or the key of the value, or the parent of the tree
    RawValue value;
    RawTree tree;
};

SysStatus RunUndo(const Undo& u)
{
    SysKey key = nullptr;
    SysStatus rc = ERROR_SUCCESS;
    switch (u.kind) {
    case Undo::kRemoveKey: return DeleteTree(u.root, u.path);
    case Undo::kRestoreTree:
        rc = u.path.empty() ? ERROR_SUCCESS : OpenSystemKey(u.root, u.path, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS) return rc;
        rc = WriteTree(key ? key : u.root, u.tree);
        break;
    case Undo::kRestoreValue:
    case Undo::kRemoveValue:
        rc = OpenSystemKey(u.root, u.path, KEY_SET_VALUE, &key);
        if (rc != ERROR_SUCCESS) return rc;
        rc = u.kind == Undo::kRestoreValue ? SetRaw(key, u.value) : ::RegDeleteValueW(key, u.value.name.c_str());
        break;
    }
    if (key) ::RegCloseKey(key);
    return rc;
}

SysStatus ApplyOne(const SysChange& c, std::vector<Undo>& undo)
{
    Undo u;
    u.root = c.root;
    if (c.kind == RegistryChange::kCreateKey || c.kind == RegistryChange::kSetValue) {
        const std::wstring missing = c.path.empty() ? std::wstring() : FirstMissing(c.root, c.path);
        SysKey key = nullptr;
        SysStatus rc = ::RegCreateKeyExW(c.root, c.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if (!missing.empty()) {
            u.kind = Undo::kRemoveKey;
            u.path = missing;
            undo.push_back(u);
        }
        if (c.kind == RegistryChange::kSetValue) {
            if (missing.empty()) {
                // The value's old content, or that there was none.
                Undo old;
                old.root = c.root;
                old.path = c.path;
                old.value.name = c.value.name;
                old.kind = ReadRaw(key, c.value.name, &old.value.type, old.value.data) == ERROR_SUCCESS
                               ? Undo::kRestoreValue
                               : Undo::kRemoveValue;
                undo.push_back(std::move(old));
            }
            rc = SetRaw(key, c.value);
        }
        ::RegCloseKey(key);
        return rc;
    }
    SysKey key = nullptr;
    SysStatus rc = OpenSystemKey(c.root, c.path, KEY_ALL_ACCESS, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // deleting what is missing is no error
    if (rc != ERROR_SUCCESS) return rc;
    if (c.kind == RegistryChange::kDeleteValue) {
        u.kind = Undo::kRestoreValue;
        u.path = c.path;
        u.value.name = c.value.name;
        rc = ReadRaw(key, c.value.name, &u.value.type, u.value.data);
        if (rc == ERROR_SUCCESS) rc = ::RegDeleteValueW(key, c.value.name.c_str());
        if (rc == ERROR_SUCCESS) undo.push_back(std::move(u));
        ::RegCloseKey(key);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    // A key: read whole, then deleted; put back below its parent.
    const std::size_t slash = c.path.rfind(L'\\');
    u.kind = Undo::kRestoreTree;
    u.path = slash == std::wstring::npos ? std::wstring() : c.path.substr(0, slash);
    u.tree.name = slash == std::wstring::npos ? c.path : c.path.substr(slash + 1);
    rc = ReadTree(key, u.tree);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeleteTree(c.root, c.path);
    if (rc == ERROR_SUCCESS) undo.push_back(std::move(u));
    return rc;
}

class Win32Registry : public KeyOpeningRegistry {
public:
    explicit Win32Registry(bool readOnly) : m_readOnly(readOnly) {}

    ~Win32Registry() override
    {
        for (auto& e : m_handles) {
            ::RegCloseKey(e.second);
            delete e.first;
        }
    }

    LSTATUS CloseKey(HKEY key) override
    {
        if (RootIndex(key) >= 0) return kErrorSuccess;
        SysKey system = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_handles.find(key);
            if (it == m_handles.end()) return kErrorInvalidHandle;
            system = it->second;
            m_handles.erase(it);
        }
        delete key;
        return MapError(::RegCloseKey(system));
    }

    LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override
    {
        if (data && !size) return kErrorInvalidParameter;
        SysKey system = nullptr;
        std::wstring wideName;
        LSTATUS r = ResolveValue(key, name, false, &system, &wideName);
        if (r != kErrorSuccess) return r;
        ::DWORD storedType = 0;
        std::vector<BYTE> stored;
        SysStatus rc = ReadRaw(system, wideName, &storedType, stored);
        if (rc != ERROR_SUCCESS) return MapError(rc);
        const std::vector<BYTE> value = FromStored(storedType, stored);
        if (type) *type = static_cast<DWORD>(storedType);
        if (!size) return kErrorSuccess;
        const DWORD needed = static_cast<DWORD>(value.size());
        if (data && *size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        if (data && !value.empty()) std::memcpy(data, value.data(), value.size());
        *size = needed;
        return kErrorSuccess;
    }

    LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override
    {
        if (!data && size) return kErrorInvalidParameter;
        SysKey system = nullptr;
        RawValue v;
        LSTATUS r = ResolveValue(key, name, true, &system, &v.name);
        if (r != kErrorSuccess) return r;
        v.type = type;
        if (!ToStored(type, data, size, v.data)) return kErrorInvalidParameter;
        return MapError(SetRaw(system, v));
    }

    LSTATUS DeleteValue(HKEY key, const std::string& name) override
    {
        SysKey system = nullptr;
        std::wstring wideName;
        LSTATUS r = ResolveValue(key, name, true, &system, &wideName);
        if (r != kErrorSuccess) return r;
        return MapError(::RegDeleteValueW(system, wideName.c_str()));
    }

    LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) override
    {
        SysKey system = nullptr;
        std::wstring path;
        LSTATUS r = Resolve(parent, &system);
        if (r == kErrorSuccess) r = WideKeyPath(subKey, &path);
        if (r != kErrorSuccess) return r;
        if (path.empty()) return kErrorInvalidParameter;
        if (m_readOnly || (RootIndex(parent) < 0 && !(parent->access & kKeyWriteRights))) return kErrorAccessDenied;
        return MapError(DeleteTree(system, path));
    }

    LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) override
    {
        if (!names) return kErrorInvalidParameter;
        names->clear();
        SysKey system = nullptr;
        LSTATUS r = Resolve(key, &system);
        if (r != kErrorSuccess) return r;
        std::vector<std::wstring> wide;
        SysStatus rc = RawKeyNames(system, wide);
        if (rc != ERROR_SUCCESS) return MapError(rc);
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const std::wstring& w : wide) {
            std::string n = Narrow(w);
            keyed.emplace_back(AsciiLower(n), std::move(n));
        }
        // The system sorts by its own folding; every store answers the contract's order.
        std::sort(keyed.begin(), keyed.end());
        for (auto& k : keyed) names->push_back(std::move(k.second));
        return kErrorSuccess;
    }

    LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) override
    {
        if (!values) return kErrorInvalidParameter;
        values->clear();
        SysKey system = nullptr;
        LSTATUS r = Resolve(key, &system);
        if (r != kErrorSuccess) return r;
        std::vector<RawValue> raw;
        SysStatus rc = RawValues(system, raw);
        if (rc != ERROR_SUCCESS) return MapError(rc);
        for (const RawValue& v : raw) {
            RegistryValue out;
            out.name = Narrow(v.name);
            out.type = static_cast<DWORD>(v.type);
            out.data = FromStored(v.type, v.data);
            values->push_back(std::move(out));
        }
        return kErrorSuccess;
    }

    LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) override
    {
        if (m_readOnly) return kErrorAccessDenied;
        // Everything is checked before anything is changed.
        std::vector<SysChange> checked;
        for (const RegistryChange& c : changes) {
            SysChange s;
            s.kind = c.kind;
            HKEY root = nullptr;
            std::string sub;
            if (!SplitRegistryPath(c.path, &root, &sub)) return kErrorFileNotFound;
            s.root = SystemRoot(RootIndex(root));
            LSTATUS r = WideKeyPath(sub, &s.path);
            if (r != kErrorSuccess) return r;
            if (c.kind == RegistryChange::kDeleteKey && s.path.empty()) return kErrorInvalidParameter;
            if (c.kind == RegistryChange::kSetValue || c.kind == RegistryChange::kDeleteValue) {
                if ((r = WideValueName(c.name, &s.value.name)) != kErrorSuccess) return r;
                s.value.type = c.type;
                if (c.kind == RegistryChange::kSetValue &&
                    !ToStored(c.type, c.data.data(), c.data.size(), s.value.data))
                    return kErrorInvalidParameter;
            }
            checked.push_back(std::move(s));
        }
        // One batch at a time in this process, so two batches' undos never interleave.
        std::lock_guard<std::mutex> lock(m_batchMutex);
        std::vector<Undo> undo;
        for (const SysChange& c : checked) {
            const SysStatus rc = ApplyOne(c, undo);
            if (rc == ERROR_SUCCESS) continue;
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) RunUndo(*it);
            return MapError(rc);
        }
        return kErrorSuccess;
    }

    bool IsReadOnly() const override { return m_readOnly; }

private:
    LSTATUS Open(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result, DWORD* disposition,
                 bool create) override
    {
        if (!result) return kErrorInvalidParameter;
        *result = nullptr;
        SysKey system = nullptr;
        std::wstring path;
        LSTATUS r = Resolve(parent, &system);
        if (r == kErrorSuccess) r = WideKeyPath(subKey, &path);
        if (r != kErrorSuccess) return r;
        if (m_readOnly && (access & kKeyWriteRights)) return kErrorAccessDenied;
        SysKey key = nullptr;
        ::DWORD how = REG_OPENED_EXISTING_KEY;
        SysStatus rc;
        if (create && !m_readOnly) {
            rc = ::RegCreateKeyExW(system, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   access | KEY_WOW64_64KEY, nullptr, &key, &how);
        } else {
            rc = OpenSystemKey(system, path, access, &key);
            // A read-only store creates nothing: a key it would have to make is refused.
            if (create && rc == ERROR_FILE_NOT_FOUND) return kErrorAccessDenied;
        }
        if (rc != ERROR_SUCCESS) return MapError(rc);
        RegKeyObject* handle = new RegKeyObject;
        handle->access = access;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handle->id = ++m_lastId;
            m_handles[handle] = key;
        }
        *result = handle;
        if (disposition) *disposition = static_cast<DWORD>(how);
        return kErrorSuccess;
    }

    // The system's key of `key` and the value's name for it; a change (`write`) is refused when read-only.
    LSTATUS ResolveValue(HKEY key, const std::string& name, bool write, SysKey* system, std::wstring* wideName)
    {
        LSTATUS r = Resolve(key, system);
        if (r == kErrorSuccess) r = WideValueName(name, wideName);
        if (r == kErrorSuccess && write && m_readOnly) r = kErrorAccessDenied;
        return r;
    }

    LSTATUS Resolve(HKEY key, SysKey* system)
    {
        const int root = RootIndex(key);
        if (root >= 0) {
            *system = SystemRoot(root);
            return kErrorSuccess;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handles.find(key);
        if (it == m_handles.end()) return kErrorInvalidHandle;
        *system = it->second;
        return kErrorSuccess;
    }

    const bool m_readOnly;
    std::mutex m_mutex;  // guards the handles
    std::unordered_map<RegKeyObject*, SysKey> m_handles;
    std::int64_t m_lastId = 0;
    std::mutex m_batchMutex;
};

}  // namespace

std::unique_ptr<Registry> os::NewSystemRegistry(bool readOnly) { return std::make_unique<Win32Registry>(readOnly); }

std::unique_ptr<Registry> OpenSystemRegistry(bool readOnly, std::string*) { return os::NewSystemRegistry(readOnly); }

}  // namespace platform
}  // namespace VTL
