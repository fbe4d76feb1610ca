// A scenario of `vantrel test`: a setup folder with values set inline, and a timeline of steps, each at an
// instant of instrument time, that change the simulated instrument and expect what the engine does. The
// file is YAML (read with yaml-cpp); docs/configuration.md describes the format with an example.
//
// LoadScenario only reads and checks the file; cli/scenario_runner.h runs it. Stateless, thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VTL {
namespace cli {

// Where something is written in the scenario file, 1-based.
struct ScenarioPlace {
    unsigned long line = 0;
    unsigned long column = 0;
};

// One expected fact.
struct Expectation {
    enum Kind {
        READINESS,   // text: READY or NOT_READY
        LED,         // number: the LED code (0 when off)
        FAILING,     // text: the failing item's translation id, empty for none
        STATUS,      // id, text: a status value 94-100
        LOG,         // list: the log lines since the last expectation, as "DESCRIPTION: TEXT"
        ALARMS,      // list: the Telvo alarms since the last expectation
        FLUIDICS,    // number: the fluidics requests since the last expectation
        REPAIRS,     // list: the repairs the host ran since the last expectation
    };
    Kind kind = READINESS;
    ScenarioPlace place;
    std::string text;
    long number = 0;
    int id = 0;
    std::vector<std::string> list;  // an entry ending in '*' matches any line that starts with the rest
};

struct ScenarioAction {
    enum Kind {
        PROPERTY,            // name = number (a live property); `remove` takes it away
        REGISTRY,            // key, name = text (REG_SZ) or number (REG_DWORD); `remove` deletes the value
        TARGET,              // name ("group:name") = text; `remove` takes the entry away
        FILE_CONTENT,        // path (in the setup) gets text
        FILE_AGE,            // path's record dates become `number` days before now
        ION_MODE,            // text: ES_MODE, APCI_MODE, APPI_MODE
        DUAL_ION_MODE,       // text: NONE, DUAL_ESCI, DUAL_APPI
        NANO_FLOW,           // flag
        INSTRUMENT_TYPE,     // text, the registry's InstrumentType
        SCAN,                // a start of scan
        SAVE_CONFIGURATION,  // text: the configuration file's new content
        REPAIR,              // the automatic repair
        EXPECT,
    };
    Kind kind = PROPERTY;
    ScenarioPlace place;
    std::string key;  // REGISTRY: the key's path, root key first
    std::string name;
    std::string text;
    double number = 0;
    bool isNumber = false;
    bool remove = false;
    bool flag = false;
    std::vector<Expectation> expectations;  // for EXPECT
};

struct ScenarioStep {
    std::uint64_t at = 0;  // milliseconds of instrument time after the engine started
    ScenarioPlace place;
    std::vector<ScenarioAction> actions;  // in the order written
};

struct Scenario {
    std::string file;
    std::string description;
    std::string setup;          // the setup folder, absolute
    bool hasConfiguration = false;
    std::string configuration;  // the configuration's text, replacing the setup's file
    std::string start;          // calendar time at the start, "YYYY-MM-DD HH:MM:SS" local; empty: now
    std::vector<ScenarioAction> given;  // before the engine starts
    std::vector<ScenarioStep> steps;    // in time order
};

// Reads `path`. False with "path:line:column: message" in `error`.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error);

// "90s", "1500ms", "2m", "1h", "1h30m", or a number of seconds; false for anything else.
bool ParseDuration(const std::string& text, std::uint64_t& ms);
// The duration as a person writes it: "1h 2m 3.5s", "0s".
std::string DurationText(std::uint64_t ms);

}  // namespace cli
}  // namespace VTL
