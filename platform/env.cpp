#include "platform/env.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace VTL {
namespace platform {

namespace {
std::atomic<Env*> g_installed{nullptr};  // null: Env::Default()
}  // namespace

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
