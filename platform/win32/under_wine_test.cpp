// Under Wine the suite's programs run without address-space randomization, and so do the programs a
// test starts (CMakeLists.txt says why: randomized, about one start in several thousand ended at once with
// exit code 1 and no output). On Windows itself there is nothing to check.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/child_process.h"

namespace {

constexpr unsigned long kAddrNoRandomize = 0x0040000;  // Linux's personality flag

bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The personality flags of this process as Linux shows them (Wine's Z: is the Linux root).
std::string Personality()
{
    std::ifstream f("Z:/proc/self/personality");
    std::string hex;
    f >> hex;
    return hex;
}

void ExpectUnrandomized()
{
    const std::string hex = Personality();
    ASSERT_FALSE(hex.empty()) << "Z:/proc/self/personality cannot be read";
    EXPECT_NE(std::stoul(hex, nullptr, 16) & kAddrNoRandomize, 0u) << "personality " << hex;
}

TEST(UnderWineChild, DISABLED_RunsUnrandomized)
{
    ExpectUnrandomized();
}

TEST(UnderWine, TheSuitesProgramsAndTheOnesTheyStartRunUnrandomized)
{
    if (!UnderWine()) GTEST_SKIP() << "not under Wine";
    ExpectUnrandomized();
    auto child = VTL::testing::ChildProcess::StartTest("UnderWineChild.DISABLED_RunsUnrandomized", {}, true);
    ASSERT_TRUE(child->Started());
    EXPECT_EQ(child->Wait(), 0) << child->Out();
}

}  // namespace
