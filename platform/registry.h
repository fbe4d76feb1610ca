// The registry: a tree of keys under a few predefined roots, each key holding named, typed values.
// The engine calls it with the operations and two-call patterns of the original platform's registry API,
// so the code above reads as it did there. Key and value names are case-insensitive (ASCII letters fold;
// the system's registry folds other letters too, as the system does) and keep the case they were created
// with. Paths below a root use backslashes.
//
// The engine reaches the store through the installed Env (platform/env.h: GetEnv().GetRegistry()): an
// in-memory hive unless a host or test made its Env with another (a hive file, a fault-injecting wrapper,
// the system's own registry). The hives live in registry_store/; the system's registry, where the system
// has one (Windows), in the OS folder (OpenSystemRegistry below).
//
// Every store keeps the contract below; where the system's registry may differ, the member says so.
// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are UTF-8 bytes for the engine in every store: the
// system's store converts them to and from the system's UTF-16, and every size it answers or takes is
// the size of the UTF-8 bytes (see QueryValueEx and SetValueEx).
//
// Roots, value types, access rights and result codes carry the original platform's values under names of
// their own (kRootLocalMachine for HKEY_LOCAL_MACHINE, kRegSz for REG_SZ, kKeyRead for KEY_READ, kError...
// for ERROR_...), because that platform's headers define its names as macros: a source may include
// <windows.h> beside this header.
//
// Thread-safety: every Registry is safe for concurrent use; different threads may use different handles
// at once (one handle is used by one thread at a time). Handles belong to the store that issued them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VTL {
namespace platform {

typedef std::uint32_t DWORD;
typedef unsigned char BYTE;
typedef std::uint32_t REGSAM;
typedef std::int32_t LSTATUS;

// An open key. Opaque; null means no key.
struct RegKeyObject;
typedef RegKeyObject* HKEY;

// The predefined roots. They never need closing (closing one does nothing).
extern RegKeyObject* const kRootClassesRoot;
extern RegKeyObject* const kRootCurrentUser;
extern RegKeyObject* const kRootLocalMachine;
extern RegKeyObject* const kRootUsers;
extern RegKeyObject* const kRootCurrentConfig;

// Value types.
constexpr DWORD kRegNone = 0;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegMultiSz = 7;
constexpr DWORD kRegQword = 11;

// Access rights of an open key.
constexpr REGSAM kKeyQueryValue = 0x0001;
constexpr REGSAM kKeySetValue = 0x0002;
constexpr REGSAM kKeyCreateSubKey = 0x0004;
constexpr REGSAM kKeyEnumerateSubKeys = 0x0008;
constexpr REGSAM kKeyNotify = 0x0010;
constexpr REGSAM kKeyCreateLink = 0x0020;
constexpr REGSAM kKeyRead = 0x20019;
constexpr REGSAM kKeyWrite = 0x20006;
constexpr REGSAM kKeyAllAccess = 0xF003F;
// The rights that change the store: asking for any of them on a read-only hive is refused.
constexpr REGSAM kKeyWriteRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink | 0x10000 /*delete*/ |
                                   0x40000 /*write DAC*/ | 0x80000 /*write owner*/;

// What CreateKeyEx did.
constexpr DWORD kRegCreatedNewKey = 1;
constexpr DWORD kRegOpenedExistingKey = 2;

// Results.
constexpr LSTATUS kErrorSuccess = 0;
constexpr LSTATUS kErrorFileNotFound = 2;      // no such key or value
constexpr LSTATUS kErrorAccessDenied = 5;      // write access on a read-only hive or through a read handle
constexpr LSTATUS kErrorInvalidHandle = 6;     // not a handle of this store, or already closed
constexpr LSTATUS kErrorNotEnoughMemory = 8;
constexpr LSTATUS kErrorInvalidParameter = 87; // a required pointer is null, a name is too long
constexpr LSTATUS kErrorDiskFull = 112;
constexpr LSTATUS kErrorBusy = 170;            // another process held the hive past the busy time-out
constexpr LSTATUS kErrorMoreData = 234;        // the buffer is smaller than the value; the size says how big
constexpr LSTATUS kErrorBadDatabase = 1009;    // the hive file is not a hive or is damaged
constexpr LSTATUS kErrorKeyDeleted = 1018;     // the open key was deleted meanwhile
constexpr LSTATUS kErrorIoFailed = 1016;       // the store could not be read or written

// Longest key name component and value name, in bytes.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
// Deepest nesting of keys below a root, as the original platform's registry allows.
constexpr std::size_t kMaxKeyDepth = 512;

struct RegistryValue {
    std::string name;  // "" is the key's default value
    DWORD type = kRegNone;
    std::vector<BYTE> data;
};

// One step of a batch that is applied all or nothing (a .reg import). Paths are full: a root name
// ("HKEY_LOCAL_MACHINE", or its short form "HKLM") then the path below it.
struct RegistryChange {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind = kCreateKey;
    std::string path;
    std::string name;  // values only
    DWORD type = kRegNone;
    std::vector<BYTE> data;
};

class Registry {
public:
    virtual ~Registry() = default;

    // Opens `subKey` below `parent` (a root or an open key), creating every missing key of the path.
    // An empty `subKey` opens `parent` itself anew. On success *result is a handle that must be closed
    // with CloseKey, and *disposition (when given) says whether the key was created. Errors: write rights
    // on a read-only hive, or creating a key through a handle without KEY_CREATE_SUB_KEY: kErrorAccessDenied;
    // bad parent: kErrorInvalidHandle; null result or a name component over 255 bytes: kErrorInvalidParameter.
    virtual LSTATUS CreateKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                                DWORD* disposition = nullptr) = 0;
    // As CreateKeyEx, but a missing key is kErrorFileNotFound and nothing is created.
    virtual LSTATUS OpenKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result) = 0;
    // Closes a handle. A root: nothing happens. Unknown or closed handle: kErrorInvalidHandle.
    virtual LSTATUS CloseKey(HKEY key) = 0;

    // The two-call query of a value ("" names the default value):
    // - data null: sets *type (when given) and *size to the value's, kErrorSuccess;
    // - *size smaller than the value: kErrorMoreData, *type and *size set, data untouched;
    // - otherwise copies the data, *size is the value's size;
    // - data given without size: kErrorInvalidParameter; no such value: kErrorFileNotFound.
    // Needs KEY_QUERY_VALUE on the handle (roots have every right).
    // The system's store reads a text value whole and answers its UTF-8 form: the size of the size query
    // is the UTF-8 size, so a buffer of that size fits it exactly (a value changed between the two calls
    // answers kErrorMoreData with the new size, as the system's own call does).
    virtual LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) = 0;
    // Creates or replaces a value (a replaced value keeps its name's case). Text values are stored as given:
    // callers pass the narrow bytes and count the terminating zero in `size`. Needs KEY_SET_VALUE.
    // The system's store writes text as UTF-16 (what the system's own tools show), each zero of the bytes
    // given (the terminator, REG_MULTI_SZ's separators) a zero character; bytes that are not UTF-8 are
    // refused with kErrorInvalidParameter rather than stored changed.
    virtual LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) = 0;
    // Deletes one value; kErrorFileNotFound when missing. Needs KEY_SET_VALUE.
    virtual LSTATUS DeleteValue(HKEY key, const std::string& name) = 0;
    // Deletes the non-empty `subKey` below `parent` with all its keys and values; kErrorFileNotFound when
    // missing. A root cannot be deleted. Needs a root or a handle with write rights as `parent`.
    virtual LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) = 0;
    // The names of the direct subkeys, sorted case-insensitively (ASCII letters folded), in every store.
    // Needs KEY_ENUMERATE_SUB_KEYS.
    virtual LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) = 0;
    // Every value of the key once. The hives give them in the order they were first set; the system's
    // store in the system's own order (Windows: the order they were made; Wine: by name). Needs
    // KEY_QUERY_VALUE.
    virtual LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) = 0;
    // Applies every change in one transaction: either all of them take effect or none does. Deleting
    // what does not exist is no error. Errors: kErrorAccessDenied on a read-only hive, kErrorFileNotFound
    // for a path with an unknown root, kErrorInvalidParameter for a root to delete or a bad name.
    // The system's store has no transaction: it checks every change first (roots, names, text), then
    // applies them in order, and when one fails undoes those applied, newest first, from what it read
    // before each. Other processes may see the batch half applied meanwhile; a failure that the undo
    // cannot mend either (the registry refusing the undo itself) is answered as the first error.
    virtual LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) = 0;
    // True when the store refuses every change.
    virtual bool IsReadOnly() const = 0;
};

// The operating system's own registry, for a real instrument PC: on Windows the system registry's 64-bit
// view, in UTF-16 at the system's boundary. `readOnly`: every change is refused (kErrorAccessDenied) and
// nothing is created, as with a read-only hive. Null where the system has no registry (POSIX), with
// `error` (when given) saying so. Nothing in the engine takes it unless a host or the command asks.
std::unique_ptr<Registry> OpenSystemRegistry(bool readOnly, std::string* error);

// A base for stores whose create and open differ only in whether missing keys are made: both calls
// reach the store's one Open.
class KeyOpeningRegistry : public Registry {
public:
    LSTATUS CreateKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                        DWORD* disposition = nullptr) final
    {
        return Open(parent, subKey, access, result, disposition, true);
    }
    LSTATUS OpenKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result) final
    {
        return Open(parent, subKey, access, result, nullptr, false);
    }

protected:
    // CreateKeyEx (`create` true) or OpenKeyEx (false), with their contracts.
    virtual LSTATUS Open(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                         DWORD* disposition, bool create) = 0;
};

// Root names: "HKEY_LOCAL_MACHINE" and the other four, and the short forms HKLM, HKCU, HKCR, HKU, HKCC,
// in any case. Null for another name.
HKEY RootKeyFromName(const std::string& name);
// The full name of a root ("HKEY_LOCAL_MACHINE"); empty for a handle that is not a root.
std::string RootKeyName(HKEY root);
// The components of a path below a key ("Software\\X\\"), empty ones dropped, as every store reads a path.
std::vector<std::string> KeyPathComponents(const std::string& subKey);
// The same components one by one, without copies: `f(std::string_view)` returns false to stop.
template <typename F>
void ForEachKeyPathComponent(const std::string& subKey, F f)
{
    std::size_t start = 0;
    while (start <= subKey.size()) {
        std::size_t end = subKey.find('\\', start);
        if (end == std::string::npos) end = subKey.size();
        if (end > start && !f(std::string_view(subKey.data() + start, end - start))) return;
        start = end + 1;
    }
}
// Splits "HKEY_LOCAL_MACHINE\Software\X" into the root and "Software\X". False for an unknown root.
bool SplitRegistryPath(const std::string& path, HKEY* root, std::string* subKey);

}  // namespace platform
}  // namespace VTL
