#include "checks/registry_check.h"

#include <cstdint>
#include <sstream>

#include "common/decimal.h"
#include "common/trace.h"
#include "common/text.h"

namespace VTL {

namespace {
constexpr platform::REGSAM kAccess = 0x2001F;  // read and write, as the engine's keys are opened everywhere

}  // namespace

RegistryCheck::RegistryCheck(const std::string& parentKey, const std::string& key, const std::string& name)
    : m_parentKey(parentKey), m_key(key), m_name(name)
{
    platform::HKEY root = nullptr;
    if (m_parentKey == "HKEY_LOCAL_MACHINE")
        root = platform::kRootLocalMachine;
    else if (m_parentKey == "HKEY_CURRENT_USER")
        root = platform::kRootCurrentUser;
    // A key that fails to open now is not tried again: the check then fails at every application.
    if (root) m_registry.Open(root, m_key, kAccess);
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
    return "registry value " + m_parentKey + "\\" + m_key + "\\" + m_name;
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
        VTL_TRACE(3, "No test assoiciated with this Registry check (%s\\%s\\%s)", m_parentKey.c_str(), m_key.c_str(),
                  m_name.c_str());
        return false;
    }

    TestType type = test->GetType();
    std::string text;
    bool read = m_registry.ReadValue(m_name, text);
    if (read) {
        switch (type) {
        case NUMERIC_TEST: {
            double value = 0;
            if (!ToNumber(text, value)) break;
            NoteValue(value);
            bool ok = test->ApplyNumber(value);
            VTL_TRACE(3, "Value for registry property %s\\%s is %f, test: %s, state: %s", m_key.c_str(), m_name.c_str(),
                      value, test->Describe().c_str(), StateText(ok));
            return ok;
        }
        case BIT_TEST: {
            std::uint32_t value = 0;
            if (!ToNumber(text, value)) break;
            // The bit test judges the same 32 bits as a signed integer (two's complement).
            int bits = static_cast<int>(value);
            NoteValue(static_cast<double>(bits));
            bool ok = test->ApplyInteger(bits);
            VTL_TRACE(3, "Value for registry property %s\\%s is %d , test: %s, state: %s", m_key.c_str(),
                      m_name.c_str(), bits, test->Describe().c_str(), StateText(ok));
            return ok;
        }
        case DELTA_TIME_TEST:
        case STRING_TEST: {
            NoteValue(text);
            bool ok = test->ApplyString(text);
            VTL_TRACE(3, "Value for registry property %s\\%s is %s , test: %s, state: %s", m_key.c_str(),
                      m_name.c_str(), text.c_str(), test->Describe().c_str(), StateText(ok));
            return ok;
        }
        case EXISTANCE_TEST: {
            // Present means readable as a number; the test itself is not consulted.
            double value = 0;
            if (!ToNumber(text, value)) break;
            NoteValue(value);
            VTL_TRACE(3, "Value for registry property %s\\%s is %f, test: %s, state: %s", m_key.c_str(), m_name.c_str(),
                      value, test->Describe().c_str(), StateText(true));
            return true;
        }
        }
    }
    VTL_TRACE(3, "Unable to read registry key (%s\\%s\\%s)", m_parentKey.c_str(), m_key.c_str(), m_name.c_str());
    return false;
}

}  // namespace VTL
