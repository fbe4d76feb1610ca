/*
 * Opens one registry key through the installed platform registry and reads or writes its values as
 * text. The open handle is the shared state: Open sets it, reads and writes refuse to work without
 * it, and Close clears it, both at destruction and before a reopening. A read asks the store
 * twice, first for type and size, then for the data, and gives up if the answers disagree.
 * CRegistryEdit wraps Open to keep the path in step with the handle.
 */
#include "checks/registry_edit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/env.h"
#include "platform/thread.h"

namespace VTL {

namespace {
constexpr int kOpenAttempts = 5;
constexpr std::uint32_t kOpenRetryMs = 10;
constexpr std::size_t kDebugBufferSize = 260;  // 259 characters and the terminating zero
}  // namespace

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close()
{
    if (m_key) platform::GetEnv().GetRegistry().CloseKey(m_key);
    m_key = nullptr;
}

bool CRegistryEdit::Open(platform::HKEY root, const std::string& path, platform::REGSAM access)
{
    m_path = path;
    if (RegistryKey::Open(root, path, access)) return true;
    // RegistryKey::Open has closed any earlier key by now, so an empty path matches the missing
    // handle.
    m_path.clear();
    return false;
}

bool RegistryKey::Open(platform::HKEY root, const std::string& path, platform::REGSAM access)
{
    // Closing first avoids leaking the earlier handle, and means that a failed reopening leaves no
    // key open rather than the old one.
    Close();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        platform::HKEY key = nullptr;
        platform::LSTATUS r = platform::GetEnv().GetRegistry().CreateKeyEx(root, path, access, &key);
        if (r == platform::kErrorSuccess) {
            m_key = key;
            break;
        }
        DebugTrace("Failed to open registry key %s, error = %u", path.c_str(), static_cast<unsigned>(r));
        // The pause follows the last failed attempt too, so an open that fails throughout sleeps
        // five times before it returns.
        platform::SleepMs(kOpenRetryMs);
    }
    return m_key != nullptr;
}

bool RegistryKey::ReadValue(const std::string& name, std::string& text)
{
    text.clear();
    if (!m_key) return false;
    platform::Registry& registry = platform::GetEnv().GetRegistry();
    platform::DWORD type = 0, size = 0;
    // The null data pointer asks for type and size alone.
    if (registry.QueryValueEx(m_key, name, &type, nullptr, &size) != platform::kErrorSuccess) return false;
    // This comes before the type is looked at, so a value without data reads as empty text
    // whatever its type.
    if (size == 0) return true;

    if (type == platform::kRegSz) {
        std::vector<char> buffer(size);
        // size2 goes in as the room in the buffer and comes back as the size of the data, which
        // exposes a value replaced since the first query.
        platform::DWORD type2 = 0, size2 = size;
        if (registry.QueryValueEx(m_key, name, &type2, reinterpret_cast<platform::BYTE*>(buffer.data()), &size2) !=
                platform::kErrorSuccess ||
            type2 != platform::kRegSz || size2 != size)
            return false;
        // Up to the first zero byte, and never past the buffer when the value has none.
        text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
        return true;
    }
    if (type == platform::kRegDword) {
        platform::BYTE bytes[4] = {0, 0, 0, 0};
        platform::DWORD type2 = 0, size2 = sizeof bytes;
        if (registry.QueryValueEx(m_key, name, &type2, bytes, &size2) != platform::kErrorSuccess ||
            type2 != platform::kRegDword || size2 != size)
            return false;
        // The lowest byte comes first, whatever the host's byte order: bytes 1, 2, 0, 0 give 1 + 2
        // * 256 = 513.
        std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
        text = digits;
        return true;
    }
    return false;
}

bool RegistryKey::WriteValue(const std::string& name, const char* text)
{
    if (!m_key || !text) return false;
    std::ostringstream stream;
    stream << text;
    std::string value = stream.str();
    // Stored with its terminating zero, as text values are meant to be, so that every reader finds the
    // end of the text inside the value.
    return platform::GetEnv().GetRegistry().SetValueEx(m_key, name, platform::kRegSz,
                                              reinterpret_cast<const platform::BYTE*>(value.c_str()),
                                              static_cast<platform::DWORD>(value.size() + 1)) ==
           platform::kErrorSuccess;
}

void RegistryKey::DebugTrace(const char* format, ...)
{
    char buffer[kDebugBufferSize];
    va_list args;
    va_start(args, format);
    // The result is the length the whole message needs, even when it was cut: 259 still fits with
    // its zero, 260 does not.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A message that does not fit is not written at all, rather than cut.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return;
    platform::GetEnv().DebugOutput(std::string(buffer, static_cast<std::size_t>(n)));
}

}  // namespace VTL
