// TargetRegistryCheck: reads one entry of the host's target registry (group:name, or the name alone when
// the group is empty) and hands it to its test. Numeric and bit tests judge the number that starts the
// text (0 when none does), so the check never fails on the form of the text; an existence test passes
// whenever the entry exists. The entry is read anew at every Apply. Not thread-safe: a check is applied
// by one thread at a time.
#pragma once

#include <string>

#include "model/check.h"

namespace VTL {

class TargetRegistryCheck : public Check {
public:
    TargetRegistryCheck(std::string group, std::string name);

    bool Apply() override;
    std::string Subject() const override;

private:
    // The entry read ("group:name", or the name alone), made once rather than per read; first, beside
    // what Apply reads of the check itself.
    std::string m_key;
    std::string m_group;
    std::string m_name;
};

}  // namespace VTL
