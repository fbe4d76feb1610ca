#include "platform/env.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace VTL {
namespace platform {

namespace {
std::atomic<Env*> g_installed{nullptr};  // null: Env::Default()

// What ReadFile read whole, served in pieces.
class HeldFile : public SequentialFile {
public:
    explicit HeldFile(std::string contents) : m_contents(std::move(contents)) {}
    std::uint64_t Size() const override { return m_contents.size(); }
    bool Read(char* buffer, std::size_t size, std::size_t& read) override
    {
        read = std::min(size, m_contents.size() - m_at);
        std::memcpy(buffer, m_contents.data() + m_at, read);
        m_at += read;
        return true;
    }

private:
    std::string m_contents;
    std::size_t m_at = 0;
};
}  // namespace

std::unique_ptr<SequentialFile> Env::OpenSequentialFile(const std::string& path)
{
    std::string contents;
    if (!ReadFile(path, contents)) return nullptr;
    return std::unique_ptr<SequentialFile>(new HeldFile(std::move(contents)));
}

bool ReadRest(SequentialFile& file, std::string& contents)
{
    // Read straight into the string's room: one copy of the bytes, from the system. One byte more than the
    // size, so that the end is seen without growing.
    std::size_t at = contents.size();
    contents.resize(at + static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kMaxReadFileBytes)) + 1);
    for (;;) {
        std::size_t n = 0;
        if (!file.Read(&contents[at], contents.size() - at, n)) {
            contents.resize(at);
            return false;
        }
        if (n == 0) {
            contents.resize(at);
            return true;
        }
        at += n;
        // The file grew beyond its size: more room (Read stops it at the limit).
        if (at == contents.size()) contents.resize(at + std::max<std::size_t>(at, 65536));
    }
}

Env& GetEnv()
{
    Env* env = g_installed.load(std::memory_order_acquire);
    return env ? *env : Env::Default();
}

void InstallEnv(Env* env) { g_installed.store(env, std::memory_order_release); }

std::string DescribeReadFailure(int error)
{
    switch (error) {
    case 0: return "the file cannot be read";
    case EISDIR: return "it is a directory, not a file";
    case EINVAL: return "it is not a regular file (a FIFO, device or socket)";
    case EFBIG: return "the file is larger than " + std::to_string(kMaxReadFileBytes >> 20) + " MiB";
    default: return std::string("the file cannot be read: ") + std::strerror(error);
    }
}

ScopedEnv::ScopedEnv(Env& env) : m_previous(g_installed.load(std::memory_order_acquire)) { InstallEnv(&env); }

ScopedEnv::~ScopedEnv() { InstallEnv(m_previous); }

}  // namespace platform
}  // namespace VTL
