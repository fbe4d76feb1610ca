// TargetRegistryCheck: reads one entry of the host's target registry (group:name, or the name alone when
// the group is empty) and hands it to its test. Numeric and bit tests judge the number that starts the
// text (0 when none does), so the check never fails on the form of the text; an existence test passes
// whenever the entry exists. The entry is read anew at every Apply. Not thread-safe: a check is applied
// by one thread at a time.
#pragma once

#include <cstdint>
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
    // Where the name starts in m_key (0 without a group): the trace lines' group and name are read
    // from the key rather than kept twice more, beside it, in every check.
    std::uint32_t m_nameAt;
    int GroupLength() const { return m_nameAt == 0 ? 0 : static_cast<int>(m_nameAt - 1); }
    const char* Name() const { return m_key.c_str() + m_nameAt; }
};

}  // namespace VTL
