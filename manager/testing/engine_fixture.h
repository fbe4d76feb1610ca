// EngineFixture: an engine on the standalone host with an in-memory registry (behind a fault-injecting
// wrapper), a scratch folder for its configuration file, and optionally a simulated clock. Items are
// registry checks of values below "SOFTWARE\Brevant\Test": a value "1" is healthy, anything else (or none)
// a failure. Header-only, so the manager tests and the scenario tests share it.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/registry_edit.h"
#include "common/testing/scratch.h"
#include "host/standalone/standalone_host.h"
#include "manager/testing/engine_testing.h"
#include "manager/testing/manager_peer.h"
#include "registry_store/hive.h"
#include "platform/clock.h"
#include "platform/overlay_env.h"
#include "platform/fault/fault_registry.h"
#include "platform/registry.h"
#include "vantrel/diagnostics_manager.h"
#include "platform/memory/simulated_clock.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace testing {

class EngineFixture : public ::testing::Test {
protected:
    explicit EngineFixture(bool simulatedClock = false)
        : m_hive(platform::CreateMemoryHive()),
          faults(*m_hive),
          m_scopedRegistry(platform::SystemEnvSettings().WithRegistry(faults))
    {
        if (simulatedClock) {
            clock.reset(new platform::SimulatedClock(100000));
            m_scopedClock.reset(new platform::ScopedOverlay(platform::SystemEnvSettings().WithClock(*clock)));
        }
        host.Install();
        host.SetTraceLevels(3, 3);
        host.SetText("English", kInvalidConfigurationTranslationId, {"Invalid configuration file", "Check the file", ""});
        host.SetText("English", kInitialisingTranslationId, {"Initialising", "", ""});
        dir = VTL::testing::MakeScratchDir("vantrel-engine");
        EXPECT_FALSE(dir.empty());
        configPath = dir + "/vtl.xml";
        recorder.Connect(*manager);
    }

    ~EngineFixture() override
    {
        manager.reset();  // stops every engine thread before the host, registry and clock go
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void WriteRegistry(const std::string& key, const std::string& name, const std::string& text)
    {
        CRegistryEdit edit;
        ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, key, 0x2001F));
        ASSERT_TRUE(edit.WriteValue(name, text.c_str()));
    }
    void SetConfigLocation(const std::string& path) { WriteRegistry("SOFTWARE\\Brevant", "VTL configuration file", path); }
    // Sets the value that item checks named `name` read: "1" healthy, anything else failing.
    void SetValue(const std::string& name, const std::string& text) { WriteRegistry("SOFTWARE\\Brevant\\Test", name, text); }

    // An item whose rule checks value `value`; `attributes` adds to its attributes (period="1").
    static std::string Item(const std::string& id, const std::string& value, const std::string& attributes = "")
    {
        return "<item translation_id=\"" + id + "\" repairfn=\"FIX_" + id + "\" " + attributes +
               "><rule><registry_check parentkey=\"HKEY_LOCAL_MACHINE\" key=\"SOFTWARE\\Brevant\\Test\" name=\"" +
               value + "\"><test>1</test></registry_check></rule></item>\n";
    }
    static std::string Document(const std::string& items) { return "<vantrel>\n" + items + "</vantrel>\n"; }

    // Writes the file in place (truncate and write), as a plain save does.
    void WriteFile(const std::string& path, const std::string& contents)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        out.close();
        ASSERT_TRUE(out.good()) << path;
    }
    void WriteConfig(const std::string& items) { WriteFile(configPath, Document(items)); }
    // Registry value, file and start in one, for the common case.
    bool StartWith(const std::string& items)
    {
        SetConfigLocation(configPath);
        WriteConfig(items);
        return manager->Start();
    }

    std::size_t CountTrace(const std::string& line)
    {
        std::vector<std::string> lines = host.TraceLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    bool HasTrace(const std::string& line) { return CountTrace(line) > 0; }
    std::size_t CountTracePrefix(const std::string& prefix)
    {
        std::size_t n = 0;
        for (const std::string& l : host.TraceLines())
            if (l.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    std::size_t Loads() { return CountTracePrefix("VTL: Loading file "); }
    std::size_t Records()
    {
        std::shared_ptr<CMSHealth> h = DiagnosticsManagerTestPeer::Health(*manager);
        return h ? h->Records().size() : 0;
    }
    int Status(int id)
    {
        int v = -1;
        host.StatusInt(id, v);
        return v;
    }

    // Advances the simulated clock by `ms` once a thread waits on it, and returns when a waiter has
    // woken (for a wait of at most `ms`: the one that was waiting).
    void AdvanceWhenWaiting(std::uint32_t ms)
    {
        ASSERT_TRUE(clock->AwaitWaiters(1));
        const std::uint64_t before = clock->Wakeups();
        clock->Advance(ms);
        ASSERT_TRUE(Eventually([&] { return clock->Wakeups() > before; }));
    }

    standalone::StandaloneHost host;

private:
    std::unique_ptr<platform::Registry> m_hive;

protected:
    platform::FaultRegistry faults;

private:
    platform::ScopedOverlay m_scopedRegistry;

protected:
    std::unique_ptr<platform::SimulatedClock> clock;

private:
    std::unique_ptr<platform::ScopedOverlay> m_scopedClock;

protected:
    std::string dir;
    std::string configPath;
    Recorder recorder;
    std::unique_ptr<DiagnosticsManager> manager{new DiagnosticsManager};
};

}  // namespace testing
}  // namespace VTL
