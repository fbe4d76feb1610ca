// libFuzzer target: one configuration load as the engine does it (XMLParser::Parse into a manager that
// is never started), from the input's bytes served as the configuration file. Finds crashes, leaks,
// undefined behaviour and hangs of the XML layer and the reader; the outcome itself is not judged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/xml_parser.h"
#include "platform/filesystem.h"
#include "vantrel/diagnostics_manager.h"

namespace {

const char kPath[] = "/fuzz/configuration.xml";

// The real file system, except that the configuration file is the input.
class InputFileSystem : public VTL::platform::FileSystem {
public:
    explicit InputFileSystem(VTL::platform::FileSystem& real) : m_real(real) {}
    void Set(const std::uint8_t* data, std::size_t size) { m_input.assign(reinterpret_cast<const char*>(data), size); }
    bool Stat(const std::string& path, VTL::platform::FileStatus& status) override
    {
        if (path != kPath) return m_real.Stat(path, status);
        status = VTL::platform::FileStatus();
        status.size = static_cast<std::int64_t>(m_input.size());
        return true;
    }
    bool MakeDirectory(const std::string& path) override { return m_real.MakeDirectory(path); }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override { return m_real.FreeBytes(path, bytes); }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        if (path != kPath) return m_real.ReadFile(path, contents);
        contents = m_input;
        return true;
    }
    bool AppendFile(const std::string&, const std::string&) override { return false; }  // writes nothing

private:
    VTL::platform::FileSystem& m_real;
    std::string m_input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFileSystem fs(VTL::platform::GetFileSystem());
    static const bool installed = (VTL::platform::SetFileSystem(&fs), true);
    (void)installed;
    fs.Set(data, size);
    VTL::DiagnosticsManager manager;
    VTL::XMLParser parser(&manager);
    parser.Parse(kPath);
    return 0;
}
