/*
 * Gives tests a recorder for trace lines and a private folder on disk, both tied to object
 * lifetime. A capture registers itself globally when built, and a mutex guards its lines because
 * tracing may come from several threads. A scratch folder is created empty and deleted with its
 * object.
 */
#include "config/testing/config_test_support.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace VTL {
namespace testing {

TraceCapture::TraceCapture(int zone2Level, int globalLevel) : m_zone2(zone2Level), m_global(globalLevel)
{
    SetTraceFacility(this);
}

// Sets no facility rather than the previous one, so captures should not overlap: the first to end
// would also switch off the other.
TraceCapture::~TraceCapture() { SetTraceFacility(nullptr); }

void TraceCapture::WriteLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
}

std::vector<std::string> TraceCapture::Lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so later writes do not disturb the caller.
    return m_lines;
}

bool TraceCapture::Contains(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches a whole line exactly, not a part of one.
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

void TraceCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

ScratchDir::ScratchDir()
{
    // Keeps folders of one process apart, even if the random part repeats.
    static std::atomic<int> counter{0};
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vantrel-config-" + std::to_string(std::random_device()()) + "-" +
                                        std::to_string(counter.fetch_add(1)));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    m_path = path.string();
}

ScratchDir::~ScratchDir()
{
    // Taking the error code keeps remove_all from throwing filesystem errors out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::string& contents) const
{
    const std::string path = m_path + "/" + name;
    // Binary mode keeps line ends as given on Windows; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace testing
}  // namespace VTL
