// libFuzzer target: one configuration load as the engine does it (XMLParser::Parse into a manager that
// is never started), from the input's bytes served as the configuration file. Finds crashes, leaks,
// undefined behaviour and hangs of the XML layer and the reader; the outcome itself is not judged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/xml_parser.h"
#include "manager/owners.h"
#include "platform/env.h"
#include "vantrel/diagnostics_manager.h"

namespace {

const char kPath[] = "/fuzz/configuration.xml";

// This machine's Env, except that the configuration file is the input and nothing is written.
class InputEnv : public VTL::platform::EnvWrapper {
public:
    InputEnv() : EnvWrapper(VTL::platform::Env::Default()) {}
    void Set(const std::uint8_t* data, std::size_t size) { m_input.assign(reinterpret_cast<const char*>(data), size); }
    bool Stat(const std::string& path, VTL::platform::FileStatus& status) override
    {
        if (path != kPath) return EnvWrapper::Stat(path, status);
        status = VTL::platform::FileStatus();
        status.size = static_cast<std::int64_t>(m_input.size());
        return true;
    }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        if (path != kPath) return EnvWrapper::ReadFile(path, contents);
        contents = m_input;
        return true;
    }
    bool AppendFile(const std::string&, const std::string&) override { return false; }
    bool WriteFile(const std::string&, const std::string&) override { return false; }

private:
    std::string m_input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputEnv env;
    static const bool installed = (VTL::platform::InstallEnv(&env), true);
    (void)installed;
    env.Set(data, size);
    VTL::DiagnosticsManager manager;
    VTL::XMLParser parser(VTL::ConfigurationOwnerOf(&manager));
    parser.Parse(kPath);
    return 0;
}
