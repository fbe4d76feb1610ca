/*
 * Creates a uniquely named folder under the system's temporary directory, trying fresh names up to
 * 100 times and answering an empty string on failure.
 */
#include "common/testing/scratch.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>


namespace VTL {
namespace testing {

std::string MakeScratchDir(const std::string& prefix)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p =
            temp / (prefix + "-" + std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)));
        // A name already taken answers false, so an existing folder is not handed out as new.
        if (std::filesystem::create_directory(p, ec)) return p.generic_string();
    }
    return std::string();
}

}  // namespace testing
}  // namespace VTL
