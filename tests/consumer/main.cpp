// A host in a few lines: it installs a trace facility of its own, registers a state observer and asks
// the engine to start. With no translators installed the engine refuses to start, as it must.
#include <cstdio>
#include <string>

#include "host/trace.h"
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
    VTL::DiagnosticsManager& engine = VTL::DiagnosticsManager::Instance();
    engine.AddObserver([](int state) { std::printf("state %d\n", state); });
    const bool started = engine.Start();
    std::printf("started: %s\n", started ? "yes" : "no");
    engine.Stop();
    VTL::SetTraceFacility(nullptr);
    return started ? 1 : 0;
}
