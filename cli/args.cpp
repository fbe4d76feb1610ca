/*
 * Takes named options out of an argument list in place, so each Flag or Option call shortens what
 * later calls see. Known options have to be taken out first; only then do UnknownOption and Rest
 * give a meaningful answer. The "--" marker stays in the list and ends the option scans.
 */
#include "cli/args.h"

namespace VTL {
namespace cli {

namespace {
bool IsEnd(const std::string& a) { return a == "--"; }
}  // namespace

bool Args::Flag(const std::string& name)
{
    bool found = false;
    for (size_t i = 0; i < m_args.size() && !IsEnd(m_args[i]);) {
        if (m_args[i] == name) {
            // The next argument moves into position i, so i stays put.
            m_args.erase(m_args.begin() + static_cast<long>(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

bool Args::Option(const std::string& name, std::string& value)
{
    bool found = false;
    for (size_t i = 0; i < m_args.size() && !IsEnd(m_args[i]);) {
        const std::string& a = m_args[i];
        if (a == name) {
            if (i + 1 >= m_args.size()) {
                // The caller needs Error() to tell this false from an absent option.
                if (m_error.empty()) m_error = name + " needs a value";
                m_args.erase(m_args.begin() + static_cast<long>(i));
                return false;
            }
            // Copied before the erase shifts the strings; with repeated options the last value
            // wins.
            value = m_args[i + 1];
            m_args.erase(m_args.begin() + static_cast<long>(i), m_args.begin() + static_cast<long>(i) + 2);
            found = true;
        } else if (a.compare(0, name.size() + 1, name + "=") == 0) {
            value = a.substr(name.size() + 1);
            m_args.erase(m_args.begin() + static_cast<long>(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

std::vector<std::string> Args::Rest() const
{
    std::vector<std::string> rest;
    bool end = false;
    for (const std::string& a : m_args) {
        // Only the first "--" is dropped: "a -- b -- c" gives a, b, --, c.
        if (!end && IsEnd(a)) {
            end = true;
            continue;
        }
        rest.push_back(a);
    }
    return rest;
}

std::string Args::UnknownOption() const
{
    for (const std::string& a : m_args) {
        if (IsEnd(a)) break;
        if (a.size() > 1 && a[0] == '-') return a;
    }
    return std::string();
}

}  // namespace cli
}  // namespace VTL
