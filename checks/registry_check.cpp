#include "checks/registry_check.h"

#include <cstdint>
#include <sstream>
#include <utility>

#include "common/decimal.h"
#include "common/trace.h"
#include "common/text.h"

namespace VTL {

namespace {
constexpr platform::REGSAM kAccess = 0x2001F;  // read and write, as the engine's keys are opened everywhere

}  // namespace

RegistryCheck::RegistryCheck(std::string parentKey, std::string key, std::string name) : m_name(std::move(name))
{
    m_path.reserve(parentKey.size() + key.size() + m_name.size() + 2);
    m_path.append(parentKey).append(1, '\\');
    m_keyAt = static_cast<std::uint32_t>(m_path.size());
    m_path.append(key).append(1, '\\').append(m_name);

    platform::HKEY root = nullptr;
    if (parentKey == "HKEY_LOCAL_MACHINE")
        root = platform::kRootLocalMachine;
    else if (parentKey == "HKEY_CURRENT_USER")
        root = platform::kRootCurrentUser;
    // A key that fails to open now is not tried again: the check then fails at every application.
    if (root) m_registry.Open(root, key, kAccess);
}

template <typename T>
bool RegistryCheck::ToNumber(const std::string& text, T& value)
{
    std::istringstream stream(text);
    stream >> value;
    return !stream.fail();
}

std::string RegistryCheck::Subject() const
{
    return "registry value " + m_path;
}

bool RegistryCheck::ToNumber(const std::string& text, double& value)
{
    // A plain number between white space reads the same as a stream reads it; anything else (a number
    // followed by other text, hexadecimal, out of range) is left to the stream.
    if (TrimmedPlainDecimal(text.data(), text.data() + text.size(), value)) return true;
    return ToNumber<double>(text, value);
}

bool RegistryCheck::Apply()
{
    const TestPtr& test = GetTest();
    if (!test) {
        VTL_TRACE(3, "No test assoiciated with this Registry check (%s)", Path());
        return false;
    }

    std::string text;
    if (m_registry.ReadValue(m_name, text)) {
        // Each form traces what it judged; a value that has not the form the test judges is unreadable.
        const auto number = [&](const Test& t) -> std::optional<bool> {
            double value = 0;
            if (!ToNumber(text, value)) return std::nullopt;
            NoteValue(value);
            const bool ok = t.ApplyNumber(value);
            VTL_TRACE(3, "Value for registry property %s is %f, test: %s, state: %s", KeyAndName(), value,
                      t.Describe().c_str(), StateText(ok));
            return ok;
        };
        const auto integer = [&](const Test& t) -> std::optional<bool> {
            std::uint32_t value = 0;
            if (!ToNumber(text, value)) return std::nullopt;
            // The bit test judges the same 32 bits as a signed integer (two's complement).
            const int bits = static_cast<int>(value);
            NoteValue(static_cast<double>(bits));
            const bool ok = t.ApplyInteger(bits);
            VTL_TRACE(3, "Value for registry property %s is %d , test: %s, state: %s", KeyAndName(), bits,
                      t.Describe().c_str(), StateText(ok));
            return ok;
        };
        const auto string = [&](const Test& t) -> std::optional<bool> {
            NoteValue(text);
            const bool ok = t.ApplyString(text);
            VTL_TRACE(3, "Value for registry property %s is %s , test: %s, state: %s", KeyAndName(), text.c_str(),
                      t.Describe().c_str(), StateText(ok));
            return ok;
        };
        const auto presence = [&](const Test& t) -> std::optional<bool> {
            // Present means readable as a number; the test itself is not consulted.
            double value = 0;
            if (!ToNumber(text, value)) return std::nullopt;
            NoteValue(value);
            VTL_TRACE(3, "Value for registry property %s is %f, test: %s, state: %s", KeyAndName(), value,
                      t.Describe().c_str(), StateText(true));
            return true;
        };
        if (const std::optional<bool> judged = ApplyByType(*test, number, integer, string, presence)) return *judged;
    }
    VTL_TRACE(3, "Unable to read registry key (%s)", Path());
    return false;
}

}  // namespace VTL
