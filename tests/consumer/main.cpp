// A host in a few lines: it installs a trace facility of its own, registers a state observer and asks
// the engine to start, over a registry of its own as the host guide's skeleton does. With no
// translators installed the engine refuses to start, as it must.
#include <cstdio>
#include <memory>
#include <string>

#include "host/trace.h"
#include "platform/overlay_env.h"
#include "registry_store/hive.h"
#include "vantrel/diagnostics_manager.h"

namespace {

class PrintingTrace : public VTL::ITraceFacility {
public:
    int GetZoneTraceLogLevel(int) override { return 3; }
    int GetGlobalTraceLogLevel() override { return 2; }
    void WriteLine(const std::string& line) override { std::printf("trace: %s\n", line.c_str()); }
};

}  // namespace

int main()
{
    PrintingTrace trace;
    VTL::SetTraceFacility(&trace);
    std::unique_ptr<VTL::platform::Registry> hive = VTL::platform::CreateMemoryHive();
    VTL::platform::OverlayEnv env(VTL::platform::SystemEnvSettings().WithRegistry(*hive));
    VTL::platform::InstallEnv(&env);
    VTL::DiagnosticsManager& engine = VTL::DiagnosticsManager::Instance();
    engine.AddObserver([](int state) { std::printf("state %d\n", state); });
    const bool started = engine.Start();
    std::printf("started: %s\n", started ? "yes" : "no");
    engine.Stop();
    VTL::platform::InstallEnv(nullptr);
    VTL::SetTraceFacility(nullptr);
    return started ? 1 : 0;
}
