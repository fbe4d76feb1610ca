/*
 * Checks the three lookups against registry values set by each test: the answers, how long they
 * are cached, the cache switch, a key that cannot be opened, and concurrent use. The caches are
 * process-wide, so a changed type is seen only after ResetInstrumentTypeCaches or, for the Palix
 * answer, with its cache switched off.
 */
#include "health/instrument_type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "health/alarm_log_testing.h"

namespace VTL {
namespace {

using testing::kInstrumentKey;
using testing::SetMachineValue;

class InstrumentTypeTest : public testing::InstrumentPcFixture {
protected:
    void SetType(const std::string& type) { SetMachineValue(kInstrumentKey, "InstrumentType", type); }
    void SetCacheSwitch(const std::string& text) { SetMachineValue(kInstrumentKey, "Cache InstrumentType", text); }
};

TEST_F(InstrumentTypeTest, AnswersByTypeCompareInUpperCase)
{
    struct Case {
        const char* type;  // nullptr: no value
        int k9, k7, palix;
    };
    const Case cases[] = {
        {"ORVEN-K9", 2, 1, 1}, {"orven-k7", 1, 2, 1}, {"PALIX-M1", 1, 1, 2}, {"palix-m3", 1, 1, 3},
        {"Palix-G5", 1, 1, 4}, {"r5510", 1, 1, 5},    {"PALIX-M1 ", 1, 1, 1}, {"", 1, 1, 1},
        {nullptr, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(none)");
        if (c.type) SetType(c.type);
        else testing::DeleteMachineValue(kInstrumentKey, "InstrumentType");
        ResetInstrumentTypeCaches();
        EXPECT_EQ(IsOrvenK9(), c.k9);
        EXPECT_EQ(IsOrvenK7(), c.k7);
        EXPECT_EQ(GetPalixType(), c.palix);
    }
}

TEST_F(InstrumentTypeTest, AnswersAreCachedForTheProcess)
{
    SetType("PALIX-M3");
    EXPECT_EQ(IsOrvenK9(), 1);
    EXPECT_EQ(IsOrvenK7(), 1);
    EXPECT_EQ(GetPalixType(), 3);
    const int reads = m_faults.QueryCalls();

    SetType("ORVEN-K7");
    EXPECT_EQ(IsOrvenK9(), 1);
    EXPECT_EQ(IsOrvenK7(), 1);
    EXPECT_EQ(GetPalixType(), 3);
    EXPECT_EQ(m_faults.QueryCalls(), reads) << "a cached answer read the registry";

    // A missing type is cached like any answer.
    testing::DeleteMachineValue(kInstrumentKey, "InstrumentType");
    ResetInstrumentTypeCaches();
    // The absent value is stored as 1 rather than left at 0, which is why the type set next is not
    // seen.
    EXPECT_EQ(IsOrvenK7(), 1);
    SetType("ORVEN-K7");
    EXPECT_EQ(IsOrvenK7(), 1);
}

TEST_F(InstrumentTypeTest, CacheSwitchFalseMakesPalixFollowTheRegistry)
{
    SetType("PALIX-M1");
    SetCacheSwitch("false");
    EXPECT_EQ(GetPalixType(), 2);
    SetType("R5510");
    EXPECT_EQ(GetPalixType(), 5);
    SetType("ORVEN-K9");
    EXPECT_EQ(GetPalixType(), 1);
    EXPECT_EQ(IsOrvenK9(), 2) << "the Orven answers have no switch";

    // Another text turns the cache on again, at the read that finds it.
    SetCacheSwitch("true");
    SetType("PALIX-G5");
    // The cache is still off when this call starts, so it reads both values: the switch turns
    // caching on and PALIX-G5 is kept as 4, which hides PALIX-M3 afterwards.
    EXPECT_EQ(GetPalixType(), 4);
    SetType("PALIX-M3");
    EXPECT_EQ(GetPalixType(), 4);

    // Only exactly "false" switches it off; a missing switch keeps its state.
    ResetInstrumentTypeCaches();
    SetCacheSwitch("False");
    // "False" differs from "false" in case, so PALIX-M3 is cached as 3 and the change to PALIX-M1
    // is not seen.
    EXPECT_EQ(GetPalixType(), 3);
    SetType("PALIX-M1");
    EXPECT_EQ(GetPalixType(), 3);
    ResetInstrumentTypeCaches();
    SetCacheSwitch("false");
    EXPECT_EQ(GetPalixType(), 2);
    testing::DeleteMachineValue(kInstrumentKey, "Cache InstrumentType");
    SetType("PALIX-M3");
    // With the switch value gone the cache stays off, so the call reads PALIX-M3 instead of
    // repeating 2.
    EXPECT_EQ(GetPalixType(), 3);
}

TEST_F(InstrumentTypeTest, KeyThatCannotBeOpenedThrowsAndCachesNothing)
{
    SetType("ORVEN-K9");
    m_faults.FailInstrumentKey(true);
    for (int (*lookup)() : {IsOrvenK9, IsOrvenK7, GetPalixType}) {
        try {
            lookup();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to open registry key");
        }
    }
    m_faults.FailInstrumentKey(false);
    // The failed opens left the caches at 0, so these calls read the registry and find ORVEN-K9.
    EXPECT_EQ(IsOrvenK9(), 2);
    EXPECT_EQ(IsOrvenK7(), 1);
    EXPECT_EQ(GetPalixType(), 1);
}

TEST_F(InstrumentTypeTest, ConcurrentLookupsAgree)
{
    SetType("PALIX-G5");
    // With this text every Palix call goes to the registry, so the threads contend over reads and
    // not just over cached integers.
    SetCacheSwitch("false");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Thread 0 resets ten times, at i = 0, 20 and so on up to 180. The type stays
                // constant, so a reset may cost another thread a new read but must not change its
                // answer.
                if (t == 0 && i % 20 == 0) ResetInstrumentTypeCaches();
                if (IsOrvenK9() != 1 || IsOrvenK7() != 1 || GetPalixType() != 4) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace VTL
