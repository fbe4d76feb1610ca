// CountingEnv: another Env whose file reads, status queries and appends are counted (tests and benchmarks
// that hold how often the engine touches a file). Thread-safe as its target is.
#pragma once

#include <atomic>

#include "platform/env.h"

namespace VTL {
namespace platform {

class CountingEnv : public EnvWrapper {
public:
    // Counts the calls made to `target` (by default the Env installed now) through this object.
    explicit CountingEnv(Env& target = GetEnv()) : EnvWrapper(target) {}

    bool Stat(const std::string& path, FileStatus& status) override
    {
        ++m_stats;
        return EnvWrapper::Stat(path, status);
    }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        ++m_reads;
        return EnvWrapper::ReadFile(path, contents);
    }
    bool AppendFile(const std::string& path, const std::string& data) override
    {
        ++m_appends;
        return EnvWrapper::AppendFile(path, data);
    }

    int Stats() const { return m_stats; }
    int Reads() const { return m_reads; }
    int Appends() const { return m_appends; }

private:
    std::atomic<int> m_stats{0};
    std::atomic<int> m_reads{0};
    std::atomic<int> m_appends{0};
};

}  // namespace platform
}  // namespace VTL
