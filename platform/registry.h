// The registry: a tree of keys under a few predefined roots, each key holding named, typed values.
// The engine calls it with the operations and two-call patterns of the original platform's registry API,
// so the code above reads as it did there. Key and value names are case-insensitive (ASCII letters fold)
// and keep the case they were created with. Paths below a root use backslashes.
//
// The engine reaches the store through the installed Env (platform/env.h: GetEnv().GetRegistry()): on
// POSIX an in-memory hive unless a host or test made its Env with another (a hive file, a fault-injecting
// wrapper). The hives themselves live in registry_store/.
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
    virtual LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) = 0;
    // Creates or replaces a value (a replaced value keeps its name's case). Text values are stored as given:
    // callers pass the narrow bytes and count the terminating zero in `size`. Needs KEY_SET_VALUE.
    virtual LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) = 0;
    // Deletes one value; kErrorFileNotFound when missing. Needs KEY_SET_VALUE.
    virtual LSTATUS DeleteValue(HKEY key, const std::string& name) = 0;
    // Deletes the non-empty `subKey` below `parent` with all its keys and values; kErrorFileNotFound when
    // missing. A root cannot be deleted. Needs a root or a handle with write rights as `parent`.
    virtual LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) = 0;
    // The names of the direct subkeys, sorted case-insensitively. Needs KEY_ENUMERATE_SUB_KEYS.
    virtual LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) = 0;
    // The values of the key in the order they were first set. Needs KEY_QUERY_VALUE.
    virtual LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) = 0;
    // Applies every change in one transaction: either all of them take effect or none does. Deleting
    // what does not exist is no error. Errors: kErrorAccessDenied on a read-only hive, kErrorFileNotFound
    // for a path with an unknown root, kErrorInvalidParameter for a root to delete or a bad name.
    virtual LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) = 0;
    // True when the store refuses every change.
    virtual bool IsReadOnly() const = 0;
};

// Root names: "HKEY_LOCAL_MACHINE" and the other four, and the short forms HKLM, HKCU, HKCR, HKU, HKCC,
// in any case. Null for another name.
HKEY RootKeyFromName(const std::string& name);
// The full name of a root ("HKEY_LOCAL_MACHINE"); empty for a handle that is not a root.
std::string RootKeyName(HKEY root);
// Splits "HKEY_LOCAL_MACHINE\Software\X" into the root and "Software\X". False for an unknown root.
bool SplitRegistryPath(const std::string& path, HKEY* root, std::string* subKey);

}  // namespace platform
}  // namespace VTL
