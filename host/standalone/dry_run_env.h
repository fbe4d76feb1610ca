// An Env for a dry run of the engine: everything goes to the Env it wraps except what would change a
// file, which is only recorded, so nothing on disk changes. Appends, writes, renames and removals answer
// success, as if done; a directory that does not exist is answered as made (the caller goes on as it
// would). Reads and status see the disk as it is.
//
// Thread-safe: the engine's threads may call it together; Held() may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace VTL {
namespace standalone {

// A change a dry run did not make.
struct HeldWrite {
    enum Kind { APPEND, WRITE, RENAME, REMOVE, MAKE_DIRECTORY };
    Kind kind = APPEND;
    std::string path;
    std::string data;  // appended or written bytes; the new name for a rename
};

class DryRunEnv : public platform::EnvWrapper {
public:
    explicit DryRunEnv(platform::Env& target) : platform::EnvWrapper(target) {}

    bool AppendFile(const std::string& path, const std::string& data) override;
    bool WriteFile(const std::string& path, const std::string& data) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    bool MakeDirectory(const std::string& path) override;

    // What would have been changed, in order.
    std::vector<HeldWrite> Held() const;

private:
    bool Hold(HeldWrite::Kind kind, const std::string& path, const std::string& data);

    mutable std::mutex m_mutex;
    std::vector<HeldWrite> m_held;
};

}  // namespace standalone
}  // namespace VTL
