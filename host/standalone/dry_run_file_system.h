// A file system for a dry run of the engine: status, free space and reads go to the real file system;
// appends and new directories are only recorded, so nothing on disk changes. A directory that does not
// exist is reported as made (the caller goes on as it would), and an append as written.
//
// Thread-safe: the engine's threads may call it together; Writes() may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace VTL {
namespace standalone {

struct HeldWrite {
    std::string path;
    std::string data;  // empty for a directory that would have been made
    bool directory = false;
};

class DryRunFileSystem : public platform::FileSystem {
public:
    explicit DryRunFileSystem(platform::FileSystem& inner) : m_inner(inner) {}

    bool Stat(const std::string& path, platform::FileStatus& status) override;
    bool MakeDirectory(const std::string& path) override;
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override;
    bool ReadFile(const std::string& path, std::string& contents) override;
    bool AppendFile(const std::string& path, const std::string& data) override;

    // What would have been written, in order.
    std::vector<HeldWrite> Writes() const;

private:
    platform::FileSystem& m_inner;
    mutable std::mutex m_mutex;
    std::vector<HeldWrite> m_writes;
};

}  // namespace standalone
}  // namespace VTL
