// Support for the configuration tests: a trace facility that keeps the lines written, and a scratch
// folder for configuration files that is removed with the fixture.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/trace.h"

namespace VTL {
namespace testing {

// Installs itself as the trace facility for its lifetime.
class TraceCapture : public ITraceFacility {
public:
    TraceCapture(int zone2Level, int globalLevel);
    ~TraceCapture() override;

    int GetZoneTraceLogLevel(int zone) override { return zone == 2 ? m_zone2 : 0; }
    int GetGlobalTraceLogLevel() override { return m_global; }
    void WriteLine(const std::string& line) override;

    std::vector<std::string> Lines();
    bool Contains(const std::string& line);
    void Clear();

private:
    int m_zone2;
    int m_global;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A fresh folder below the system's temporary folder.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return m_path; }
    // Writes `contents` byte for byte to `name` in the folder; returns the file's path.
    std::string Write(const std::string& name, const std::string& contents) const;

private:
    std::string m_path;
};

}  // namespace testing
}  // namespace VTL
