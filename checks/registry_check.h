// RegistryCheck: reads one registry value and hands it to its test. The key is opened (and created when
// missing) once, when the check is built; each application reads the value anew. Applied by one thread
// at a time, the thread of its item.
#pragma once

#include <cstdint>
#include <string>

#include "checks/registry_edit.h"
#include "model/check.h"

namespace VTL {

class RegistryCheck : public Check {
public:
    // `parentKey` is "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER" (exactly); with any other text no key is
    // opened and every application fails.
    RegistryCheck(std::string parentKey, std::string key, std::string name);

    bool Apply() override;
    std::string Subject() const override;

private:
    // The value as a number, by stream extraction (a valid number prefix suffices).
    template <typename T>
    static bool ToNumber(const std::string& text, T& value);
    // The same for the common plain numbers without a stream (read at every evaluation).
    static bool ToNumber(const std::string& text, double& value);

    // The parent key, the key and the value's name joined by backslashes, as the subject and the trace
    // lines show them, in one heap block (a loaded configuration holds thousands of registry checks, and
    // three texts and the key's path kept again took up to four); the key starts at m_keyAt.
    const char* Path() const { return m_path.c_str(); }
    const char* KeyAndName() const { return m_path.c_str() + m_keyAt; }

    std::string m_path;
    std::string m_name;  // the value's name, as the registry reads it
    std::uint32_t m_keyAt = 0;
    RegistryKey m_registry;
};

}  // namespace VTL
