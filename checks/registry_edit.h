// CRegistryEdit and RegistryKey: the engine's access to one registry key, used wherever the engine reads the registry
// (registry checks, the configuration location, the method files, the alarm log, the instrument type).
// Open creates the key when it is missing; the destructor closes it. Every read and write goes through the
// installed store (platform::GetEnv().GetRegistry()). Not thread-safe: one object is used by one thread at a time.
#pragma once

#include <string>

#include "common/format.h"
#include "vantrel/non_copyable.h"
#include "common/printf_format.h"
#include "platform/registry.h"

namespace VTL {

// RegistryKey: the open key alone, without its path (a registry check keeps its key's path with its
// other texts, and a loaded configuration has thousands of them). Everything else as CRegistryEdit below.
class RegistryKey : private non_copyable {
public:
    RegistryKey() = default;
    ~RegistryKey();

    // Opens `path` below `root` (created when missing) with `access`, making up to 5 attempts 10 ms
    // apart; each failed attempt writes "Failed to open registry key %s, error = %u" to the debugger
    // output. False when every attempt failed. A key opened before is closed first.
    bool Open(platform::HKEY root, const std::string& path, platform::REGSAM access);

    // Reads value `name` as text: a text value (REG_SZ) up to its first zero byte, a 32-bit number
    // (REG_DWORD) in unsigned decimal, a value without data as the empty text. False for a missing value,
    // any other type, a value that changed size or type between the size query and the read, or no open
    // key; `text` is then empty. The host's string type is the standard string on this platform, so this
    // one operation also serves the callers that read into the host's string.
    bool ReadValue(const std::string& name, std::string& text);

    // Stores `text` as a text value (REG_SZ) named `name`. False without an open key, for a null text, or
    // when the store refuses.
    bool WriteValue(const std::string& name, const char* text);

    // Formats a message of at most 259 characters for the debugger output; a longer one is dropped.
    void DebugTrace(const char* format, ...) VTL_PRINTF_FORMAT(2, 3);

    bool IsOpen() const { return m_key != nullptr; }

private:
    void Close();

    platform::HKEY m_key = nullptr;
};

// CRegistryEdit: a RegistryKey that also keeps the path it opened (cleared when the open failed).
class CRegistryEdit : public RegistryKey {
public:
    CRegistryEdit() = default;
    virtual ~CRegistryEdit() = default;

    bool Open(platform::HKEY root, const std::string& path, platform::REGSAM access);

    const std::string& KeyPath() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace VTL
