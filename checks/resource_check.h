// ResourceCheck: watches a resource of this computer. "FREESPACE" hands the whole MiB of total free bytes
// of the volume holding the path to its test; "PATHACCESS" passes exactly when the path exists and needs
// no test. The path "PROJECT" stands for the host's current project folder, asked anew at every Apply.
// Paths written for the original platform go through the drive map (platform::Env::NativePath). Not thread-safe:
// a check is applied by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "model/check.h"

namespace VTL {

class ResourceCheck : public Check {
public:
    // Both compare exactly and case-sensitively.
    ResourceCheck(std::string type, std::string path);

    bool Apply() override;
    std::string Subject() const override;

    // Whole MiB free on the volume holding the path (native or drive-letter); 0 when nothing can be
    // queried, an unmapped drive letter included.
    static double FreeMegabytes(const std::string& path);
    // Whether the path (native or drive-letter) exists; an unmapped drive letter does not.
    static bool PathExists(const std::string& path);

private:
    // The path, then the type, in one string (a loaded configuration holds thousands of checks); the
    // type starts at m_typeAt.
    const char* Type() const { return m_texts.c_str() + m_typeAt; }
    std::string Path() const { return m_texts.substr(0, m_typeAt); }

    std::string m_texts;
    std::uint32_t m_typeAt = 0;
};

}  // namespace VTL
