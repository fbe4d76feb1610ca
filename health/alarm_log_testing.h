// Test support for the alarm log and instrument type tests: a process set up as an instrument PC with a
// private registry (with fault injection), drive C: mapped into a scratch folder, a private lock
// directory, the standalone host and a simulated clock. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <map>
#include <memory>
#include <string>

#include "checks/registry_edit.h"
#include "health/instrument_type.h"
#include "host/standalone/standalone_host.h"
#include "registry_store/hive.h"
#include "platform/memory/simulated_clock.h"
#include "platform/overlay_env.h"
#include "platform/fault/fault_env.h"
#include "platform/fault/fault_registry.h"
#include "platform/env.h"
#include "platform/named_mutex.h"
#include "common/path.h"
#include "common/text.h"
#include "platform/registry.h"

namespace VTL {
namespace testing {

constexpr char kInstrumentKey[] = "SOFTWARE\\Brevant\\InstrumentControl";

// Key paths compare without regard to ASCII case, as the registry does.
inline bool SameKey(const std::string& subKey) { return EqualsAsciiNoCase(subKey, kInstrumentKey); }
constexpr char kAlarmKey[] = "Software\\Strova\\Instruments";

// Sets a text value under HKEY_LOCAL_MACHINE of the installed registry.
inline void SetMachineValue(const std::string& key, const std::string& name, const std::string& text)
{
    CRegistryEdit registry;
    ASSERT_TRUE(registry.Open(platform::kRootLocalMachine, key, 0x2001F));
    ASSERT_TRUE(registry.WriteValue(name, text.c_str()));
}

// The text of a value under HKEY_LOCAL_MACHINE, or "<missing>".
inline std::string MachineValue(const std::string& key, const std::string& name)
{
    CRegistryEdit registry;
    std::string text;
    if (!registry.Open(platform::kRootLocalMachine, key, 0x2001F) || !registry.ReadValue(name, text))
        return "<missing>";
    return text;
}

inline void DeleteMachineValue(const std::string& key, const std::string& name)
{
    platform::Registry& reg = platform::GetEnv().GetRegistry();
    platform::HKEY k = nullptr;
    if (reg.OpenKeyEx(platform::kRootLocalMachine, key, 0x2001F, &k) != platform::kErrorSuccess) return;
    reg.DeleteValue(k, name);
    reg.CloseKey(k);
}

inline std::string FileText(const std::string& path)
{
    std::string text;
    if (!platform::Env::Default().ReadFile(path, text)) return "<no file>";
    return text;
}

// Fails every open of the instrument type key while asked to; everything else as FaultRegistry.
class InstrumentKeyFaults : public platform::FaultRegistry {
public:
    using platform::FaultRegistry::FaultRegistry;
    void FailInstrumentKey(bool fail) { m_fail = fail; }
    platform::LSTATUS CreateKeyEx(platform::HKEY parent, const std::string& subKey, platform::REGSAM access,
                                  platform::HKEY* result, platform::DWORD* disposition = nullptr) override
    {
        if (m_fail && SameKey(subKey)) return platform::kErrorAccessDenied;
        return platform::FaultRegistry::CreateKeyEx(parent, subKey, access, result, disposition);
    }
    platform::LSTATUS OpenKeyEx(platform::HKEY parent, const std::string& subKey, platform::REGSAM access,
                                platform::HKEY* result) override
    {
        if (m_fail && SameKey(subKey)) return platform::kErrorAccessDenied;
        return platform::FaultRegistry::OpenKeyEx(parent, subKey, access, result);
    }

private:
    std::atomic<bool> m_fail{false};
};

class InstrumentPcFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = (std::filesystem::temp_directory_path() /
                 ("vantrel-alarm-test-" + std::to_string(std::random_device()()))).string();
        std::filesystem::remove_all(m_dir);
        m_drive = m_dir + "/c";
        ASSERT_TRUE(std::filesystem::create_directories(m_drive));
        UseLockDirectory(m_dir + "/locks");
        m_host.SetTraceLevels(0, 2);
        m_host.Install();
        ResetInstrumentTypeCaches();
    }

    // Installs the instrument PC: drive C, the fault registry, the simulated clock and lock directory `dir`,
    // behind a fault-injecting Env (m_envFaults).
    void UseLockDirectory(const std::string& dir)
    {
        m_installed.reset();
        m_envFaults.reset();
        m_installed.reset();
        m_envFaults.reset();
        m_env.reset();
        m_env.reset(new platform::OverlayEnv(platform::SystemEnvSettings()
                                                 .WithDrives({{'C', m_drive}})
                                                 .WithLockDirectory(dir)
                                                 .WithRegistry(m_faults)
                                                 .WithClock(m_simulated)));
        m_envFaults.reset(new platform::FaultEnv(*m_env));
        m_installed.reset(new platform::ScopedEnv(*m_envFaults));
    }

    void TearDown() override
    {
        m_host.Uninstall();
        ResetInstrumentTypeCaches();
        m_env.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Trace lines captured since the last call.
    std::vector<std::string> TakeTrace()
    {
        std::vector<std::string> lines = m_host.TraceLines();
        m_host.ClearTraceLines();
        return lines;
    }

    std::string m_dir;    // scratch folder
    std::string m_drive;  // what C: stands for
    std::unique_ptr<platform::Registry> m_hive = platform::CreateMemoryHive();
    InstrumentKeyFaults m_faults{*m_hive};
    platform::SimulatedClock m_simulated;
    standalone::StandaloneHost m_host;
    std::unique_ptr<platform::FaultEnv> m_envFaults;  // the installed Env: fails what a test asks

private:
    std::unique_ptr<platform::OverlayEnv> m_env;
    std::unique_ptr<platform::ScopedEnv> m_installed;
};

}  // namespace testing
}  // namespace VTL
