// Notices that the configuration file changed, so that `vantrel run` can say at once where a saved file is
// wrong (the engine itself reports a bad file only as its invalid state, after its retries). Looks at the
// file's size, modification time and identity; it does not read the file. Used by one thread.
#pragma once

#include <cstdint>
#include <string>

namespace VTL {
namespace cli {

class ConfigurationMonitor {
public:
    // Takes the file as it is now as seen.
    explicit ConfigurationMonitor(const std::string& path);
    // True once after the file changed and then stayed the same for one more look, so that a save in
    // progress is not taken for the saved file.
    bool ChangedAndSettled();

private:
    struct Stamp {
        bool exists = false;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint64_t inode = 0;
        bool operator!=(const Stamp& o) const
        {
            return exists != o.exists || size != o.size || mtimeNs != o.mtimeNs || inode != o.inode;
        }
    };
    Stamp Now() const;

    std::string m_path;
    Stamp m_seen;
    bool m_pending = false;
};

}  // namespace cli
}  // namespace VTL
