/*
 * Measures a resource named by a type and a path, and turns the result into pass or fail. Apply
 * resolves the path, picks the measurement by type, notes the value for the base class and traces
 * the outcome. Free space is judged by the attached test, while path access is its own verdict. An
 * unknown type fails without a trace.
 */
#include "checks/resource_check.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "common/trace.h"
#include "host/services.h"
#include "platform/env.h"
#include "common/text.h"

namespace VTL {

namespace {


}  // namespace

// m_texts is declared before m_typeAt and so is initialized first: its length is taken while it
// holds the path alone. The type must be appended after that; path "/data" gives offset 5.
ResourceCheck::ResourceCheck(std::string type, std::string path)
    : m_texts(std::move(path)), m_typeAt(static_cast<std::uint32_t>(m_texts.size()))
{
    m_texts += type;
}

double ResourceCheck::FreeMegabytes(const std::string& path)
{
    // The volume is found from the path itself (or its nearest existing ancestor), not from a drive
    // part: most paths here have none.
    std::string native;
    std::uint64_t bytes = 0;
    if (!platform::GetEnv().NativePath(path, native) || !platform::GetEnv().FreeBytes(native, bytes)) bytes = 0;
    // The shift drops the part below a whole MiB: 10485759 bytes, one short of 10 MiB, give 9.
    return static_cast<double>(bytes >> 20);
}

bool ResourceCheck::PathExists(const std::string& path)
{
    std::string native;
    platform::FileStatus status;
    return platform::GetEnv().NativePath(path, native) && platform::GetEnv().Stat(native, status);
}

std::string ResourceCheck::Subject() const { return "resource " + std::string(Type()) + " " + Path(); }

bool ResourceCheck::Apply()
{
    // The whole path must equal the word, so "PROJECTS" is an ordinary path.
    const std::string path = m_texts.compare(0, m_typeAt, "PROJECT") == 0 ? CMSDefinitions::GetProjectPath() : Path();
    const std::string_view type(m_texts.data() + m_typeAt, m_texts.size() - m_typeAt);

    if (type == "FREESPACE") {
        const double value = FreeMegabytes(path);
        const TestPtr& test = GetTest();
        if (!test) {
            VTL_TRACE(3, "No test assoiciated with this Resource check %s:%s", Type(), path.c_str());
            return false;
        }
        // The test's type is not asked: a test that does not judge numbers fails.
        NoteValue(value);
        const bool result = test->ApplyNumber(value);
        VTL_TRACE(3, "Value for Resource type %s:%s is %f, test: %s state: %s", Type(), path.c_str(), value,
                  test->Describe().c_str(), StateText(result));
        return result;
    }
    if (type == "PATHACCESS") {
        const bool result = PathExists(path);
        NoteValue(result ? "true" : "false");
        VTL_TRACE(3, "Value for Resource type %s:%s is %s, state: %s", Type(), path.c_str(),
                  result ? "true" : "false", StateText(result));
        return result;
    }
    return false;
}

}  // namespace VTL
