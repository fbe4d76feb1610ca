// RegistryCheck: reads one registry value and hands it to its test. The key is opened (and created when
// missing) once, when the check is built; each application reads the value anew. Applied by one thread
// at a time, the thread of its item.
#pragma once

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

    std::string m_parentKey;
    std::string m_key;
    std::string m_name;
    CRegistryEdit m_registry;
};

}  // namespace VTL
