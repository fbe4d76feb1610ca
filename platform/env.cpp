#include "platform/env.h"

#include <atomic>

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

ScopedEnv::ScopedEnv(Env& env) : m_previous(g_installed.load(std::memory_order_acquire)) { InstallEnv(&env); }

ScopedEnv::~ScopedEnv() { InstallEnv(m_previous); }

}  // namespace platform
}  // namespace VTL
