/*
 * Runs TargetRegistryCheck against an in-memory host and compares its result, the calls its test
 * receives and the trace lines it writes. Two tests are tables: one pairs entry texts with tests
 * of several types, the other goes through the ways a check fails before its test is asked. The
 * rest cover number parsing, repeated reads and a host without a target registry. Entries must be
 * set before Apply, since that is when the check reads them.
 */
#include "checks/target_registry_check.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "checks/testing/host_fixture.h"
#include "model/tests.h"

namespace VTL {
namespace {

using testing::RecordingTest;

// Each TEST_F gets a newly built fixture, so entries, trace lines and trace levels changed in one
// test do not reach the next.
class TargetRegistryCheckTest : public testing::HostFixture {};

// One entry, the test that judges it and the outcome. The key is spelled out beside group and name
// so that a row also checks how the check joins the two.
struct ValueCase {
    const char* group;
    const char* name;
    const char* key;  // the entry as the host stores it
    const char* text;
    TestPtr test;
    bool expected;
    const char* line;  // the one trace line expected, or nullptr for none
};

TEST_F(TargetRegistryCheckTest, JudgesTheEntryByTheTestsType)
{
    // Bit 31 is the sign bit of a 32-bit integer: it is 1 for -12 and for the saturated
    // -2147483648, and 0 for 2147483647. With 3.7 the numeric rows see the fraction, while the bit
    // row sees 3, whose bit 1 is set.
    const ValueCase cases[] = {
        {"Source", "Temp", "Source:Temp", "3.7", boost::make_shared<NumericTest>(4.0, TEST_LE), true,
         "Value for TargetRegistry property Source:Temp is 3.700000 , test: Numeric:Value <= 4, state: Ok"},
        {"Source", "Temp", "Source:Temp", "3.7", boost::make_shared<NumericTest>(3.0, TEST_EQ), false,
         "Value for TargetRegistry property Source:Temp is 3.700000 , test: Numeric:Value == 3, state: Error"},
        // A bit test sees the integer that starts the text.
        {"Source", "Temp", "Source:Temp", "3.7", boost::make_shared<BitTest>(1, 1, TEST_EQ), true,
         "Value for TargetRegistry property Source:Temp is 3 , test: Bit, pos 1 Value == 1, state: Ok"},
        // No number at all reads as 0, and the check does not fail on the form.
        {"Source", "Temp", "Source:Temp", "abc", boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for TargetRegistry property Source:Temp is 0.000000 , test: Numeric:Value <= 0, state: Ok"},
        {"Source", "Temp", "Source:Temp", "  -12abc", boost::make_shared<BitTest>(31, 1, TEST_EQ), true,
         "Value for TargetRegistry property Source:Temp is -12 , test: Bit, pos 31 Value == 1, state: Ok"},
        // Beyond the 32-bit range the integer saturates instead of being undefined.
        {"Source", "Temp", "Source:Temp", "99999999999", boost::make_shared<BitTest>(31, 0, TEST_EQ), true,
         "Value for TargetRegistry property Source:Temp is 2147483647 , test: Bit, pos 31 Value == 0, state: Ok"},
        {"Source", "Temp", "Source:Temp", "-99999999999", boost::make_shared<BitTest>(31, 1, TEST_EQ), true,
         "Value for TargetRegistry property Source:Temp is -2147483648 , test: Bit, pos 31 Value == 1, state: Ok"},
        {"Source", "Name", "Source:Name", "abc", boost::make_shared<StringTest>("abd", TEST_LE), true,
         "Value for TargetRegistry property Source:Name is abc , test: String:Value <= abd, state: Ok"},
        {"Source", "Name", "Source:Name", "2004-02-03", boost::make_shared<DeltaTimeTest>(-1.0, TEST_LE), false,
         "Value for TargetRegistry property Source:Name is 2004-02-03 , test: DeltaTime:Value <= -1, state: Error"},
        // An empty group reads the name alone and shows the group as empty.
        {"", "Flag", "Flag", "1", boost::make_shared<NumericTest>(1.0, TEST_EQ), true,
         "Value for TargetRegistry property :Flag is 1.000000 , test: Numeric:Value == 1, state: Ok"},
        // Presence alone decides, also for an empty text, without a line.
        {"Source", "Empty", "Source:Empty", "", boost::make_shared<ExistanceTest>(), true, nullptr},
        // A test type the check does not know fails.
        {"Source", "Temp", "Source:Temp", "1", boost::make_shared<RecordingTest>(static_cast<TestType>(7)), false,
         nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.text + "'");
        // The rows share one host, so entries and lines of the previous row are dropped; the
        // comparison below expects exactly the lines of this one Apply.
        host.ClearTargetEntries();
        host.ClearTraceLines();
        host.SetTargetEntry(c.key, c.text);
        TargetRegistryCheck check(c.group, c.name);
        check.SetTest(c.test);
        EXPECT_EQ(c.expected, check.Apply());
        if (c.line)
            EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
        else
            EXPECT_TRUE(Lines().empty());
        // Applying the check leaves this false whether the test passed or failed.
        EXPECT_FALSE(check.HasSettingChanged());
    }
}

// The number a numeric test gets is strtod's for every text, bit for bit, whichever way it was read.
TEST_F(TargetRegistryCheckTest, ReadsTheLeadingNumberAsStrtodDoes)
{
    // Keeps the double itself, because RecordingTest stores std::to_string text with six decimals,
    // which would hide differences in the last bits. VTL:: is needed since plain Test would name
    // the gtest base class inside a TEST_F body.
    struct NumberTest : VTL::Test {
        bool ApplyString(const std::string&) const override { return false; }
        bool ApplyInteger(int) const override { return false; }
        bool ApplyNumber(double v) const override
        {
            number = v;
            return true;
        }
        TestType GetType() const override { return NUMERIC_TEST; }
        std::string Describe() const override { return "Number:"; }
        // None of the texts reads as -12345, so a value that was not delivered shows up as a
        // mismatch. It is mutable because ApplyNumber is const.
        mutable double number = -12345;
    };
    // Texts at the edges of strtod: 9007199254740993 is 2^53 + 1 and has no exact double, 1e400
    // overflows to infinity, 0x1A is hexadecimal 26, "1e" reads as 1 because its exponent has no
    // digits, and "--1" holds no number and reads as 0.
    const char* texts[] = {
        "0", "-0", "+5", "3.7", "100", "0.1", "1e3", "2.5E-3", "123456789012345678901234567890",
        "0.30000000000000004", "9007199254740993", "1.7976931348623157e308", "2.2250738585072014e-308",
        "4.9e-324", "1e-400", "1e400", "-1e400", ".5", "5.", "  3.7", "3.7 ", "3.7abc", "0x1A", "inf", "nan",
        "abc", "", "1e", "1e+", "--1", "1,5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        host.SetTargetEntry("Source:Temp", text);
        TargetRegistryCheck check("Source", "Temp");
        auto test = boost::make_shared<NumberTest>();
        check.SetTest(test);
        check.Apply();
        const double expected = std::strtod(text, nullptr);
        // NaN is unequal to itself and can have many bit patterns, so being NaN is enough. Other
        // values are compared by their bytes, because == would take -0 for 0.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(test->number));
        else
            EXPECT_EQ(0, std::memcmp(&expected, &test->number, sizeof expected)) << test->number << " " << expected;
    }
}

// Each row must fail before the test is asked and leave exactly one trace line that tells a
// missing test from an unreadable entry.
TEST_F(TargetRegistryCheckTest, FailureTable)
{
    struct Case {
        TestType type;  // of the attached test; -1 for none
        bool entryExists;
        const char* line;
    };
    const Case cases[] = {
        {static_cast<TestType>(-1), true, "No test assoiciated with this TargetRegistry check (Source:Temp)"},
        {NUMERIC_TEST, false, "Unable to read TargetRegistry key (Source:Temp)"},
        {BIT_TEST, false, "Unable to read TargetRegistry key (Source:Temp)"},
        {STRING_TEST, false, "Unable to read TargetRegistry key (Source:Temp)"},
        {DELTA_TIME_TEST, false, "Unable to read TargetRegistry key (Source:Temp)"},
        {EXISTANCE_TEST, false, "Unable to read TargetRegistry key (Source:Temp)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.ClearTargetEntries();
        host.ClearTraceLines();
        // A similar key must not stand in for the one asked.
        host.SetTargetEntry(c.entryExists ? "Source:Temp" : "Temp", "1");
        TargetRegistryCheck check("Source", "Temp");
        auto test = boost::make_shared<RecordingTest>(c.type == -1 ? NUMERIC_TEST : c.type);
        if (c.type != -1) check.SetTest(test);
        EXPECT_FALSE(check.Apply());
        EXPECT_TRUE(test->Calls().empty());
        EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
    }
}

TEST_F(TargetRegistryCheckTest, ReadsTheEntryAnewAndTracesOnlyAtLevelThree)
{
    TargetRegistryCheck check("Source", "Temp");
    check.SetTest(boost::make_shared<NumericTest>(5.0, TEST_LE));
    host.SetTargetEntry("Source:Temp", "4");
    EXPECT_TRUE(check.Apply());
    // The test is value <= 5, so 4 passes and 6 fails; a check that had kept the first text would
    // still pass.
    host.SetTargetEntry("Source:Temp", "6");
    // The fixture sets both levels to 3. Lowering the first to 2 is enough to silence the check's
    // lines, which are written at level 3.
    host.SetTraceLevels(2, 3);
    // The first Apply ran at level 3 and left a line, which has to go before the emptiness check
    // below.
    host.ClearTraceLines();
    EXPECT_FALSE(check.Apply());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(TargetRegistryCheckTest, NoTargetRegistryMeansTheEntryCannotBeRead)
{
    // Done after the fixture has installed its host, so the check finds no client. An existence
    // test passes for any entry that is found, so a false result here can only come from the
    // failed read.
    SetTargetRegistryClient(nullptr);
    TargetRegistryCheck check("Source", "Temp");
    check.SetTest(boost::make_shared<ExistanceTest>());
    EXPECT_FALSE(check.Apply());
    EXPECT_EQ(std::vector<std::string>{"Unable to read TargetRegistry key (Source:Temp)"}, Lines());
}

}  // namespace
}  // namespace VTL
