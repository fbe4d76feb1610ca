// Command-line arguments of one subcommand: options are taken out by name, what remains are the
// positional arguments. "--name VALUE" and "--name=VALUE" are both accepted. Not thread-safe.
#pragma once

#include <string>
#include <vector>

namespace VTL {
namespace cli {

class Args {
public:
    explicit Args(std::vector<std::string> args) : m_args(std::move(args)) {}

    // Removes every "--name"; answers whether there was one.
    bool Flag(const std::string& name);
    // Removes "--name VALUE" (or "--name=VALUE"); false when absent. A missing value is an error.
    bool Option(const std::string& name, std::string& value);
    // The first error met (a missing value), or empty.
    const std::string& Error() const { return m_error; }
    // What is left, in order. Arguments after "--" are always positional.
    std::vector<std::string> Rest() const;
    // The first remaining argument that looks like an option ("-x", "--xyz"), or empty.
    std::string UnknownOption() const;

private:
    std::vector<std::string> m_args;
    std::string m_error;
};

}  // namespace cli
}  // namespace VTL
