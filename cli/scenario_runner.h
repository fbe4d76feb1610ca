// Runs a scenario (cli/scenario.h) on the engine, on the simulated clock (cli/scenario_clock.h): the
// setup folder is copied to a scratch folder first (the scenario never writes the setup it names), the
// configuration is copied beside it, the given values are set, the engine starts at instant 0, and each
// step's actions and expectations happen at their instant, in the order written. Expectations of log
// lines, Telvo alarms, fluidics requests and repairs look at what happened since the last expectation.
//
// Uses the process's engine (DiagnosticsManager::Instance()), host and clock: one scenario at a time,
// on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/scenario.h"

namespace VTL {
namespace cli {

struct ScenarioFailure {
    ScenarioPlace place;
    std::uint64_t at = 0;  // instrument milliseconds
    std::string what;      // "readiness", "status 94", "log", ...
    std::string expected;
    std::string happened;
    std::vector<std::string> trace;  // the engine's trace lines since the previous expectation
};

struct ScenarioResult {
    std::string file;
    bool passed = false;
    std::string error;  // the scenario could not run (setup, engine, an engine that did not settle)
    int expectations = 0;
    std::vector<ScenarioFailure> failures;
    std::uint64_t instrumentMs = 0;  // instrument time the scenario covered
    double realMs = 0;               // how long it took
};

ScenarioResult RunScenario(const Scenario& scenario);

}  // namespace cli
}  // namespace VTL
