/*
 * Pins what the conversions give for fixed texts: numbers, table words, flags and split lists.
 * Refusals are compared by their message as well as their type, so a change in the wording Boost
 * uses fails here too. The number and word cases go through CastError, which turns a throw into a
 * text, while the split cases catch the tokenizer's own exception in place.
 */
#include "config/convert.h"

#include <string>
#include <vector>

#include <boost/token_functions.hpp>
#include <gtest/gtest.h>

#include "config/config_words.h"

namespace {

using VTL::ConfigWord;

// The what() text of boost::bad_lexical_cast, which is the same for each target type.
const char kBadCast[] = "bad lexical cast: source type value could not be interpreted as target";

// Gives the message of the refusal for a target type T; an exception of another type passes
// through and fails the test.
template <class T>
std::string CastError(const std::string& value)
{
    try {
        XML::LexicalCast<T>(value);
    } catch (const boost::bad_lexical_cast& e) {
        return e.what();
    }
    // Differs from kBadCast, so a value wrongly accepted shows up as a mismatch.
    return "no error";
}

TEST(LexicalCastTest, NumbersAllowSurroundingWhiteSpaceOnly)
{
    EXPECT_EQ(0.5, XML::LexicalCast<double>("0.5"));
    EXPECT_EQ(1.5, XML::LexicalCast<double>(" \t1.5\r\n "));
    EXPECT_EQ(-2e3, XML::LexicalCast<double>("-2e3"));
    EXPECT_EQ(7u, XML::LexicalCast<unsigned int>(" 7 "));
    // Stream extraction reads no "nan" or "inf" words, though this Boost would.
    for (const char* bad : {"", "   ", "1.5x", "1 5", "x", "nan", "NaN", "inf", "-Infinity", " inf "})
        EXPECT_EQ(kBadCast, CastError<double>(bad)) << bad;
    // 4294967296 is one more than a 32-bit unsigned int holds, and "1.5" leaves ".5" unread.
    for (const char* bad : {"", " ", "7 8", "1.5", "4294967296"})
        EXPECT_EQ(kBadCast, CastError<unsigned int>(bad)) << bad;
}

TEST(LexicalCastTest, WordsMapThroughTheirTablesWithFallbacks)
{
    const auto warn = XML::LexicalCast<ConfigWord<VTL::SampleListErrorActions>>("WARN");
    EXPECT_TRUE(warn.Known());
    EXPECT_EQ(VTL::SL_WARN, warn.Get());
    EXPECT_EQ(VTL::SL_BLOCK, XML::LexicalCast<ConfigWord<VTL::SampleListErrorActions>>(" BLOCK\t").Get());
    // A word outside the table is not an error: it gives the fallback.
    const auto unknown = XML::LexicalCast<ConfigWord<VTL::SampleListErrorActions>>("Warn");
    // The table is matched by case: "WARN" is known, "Warn" is not, and the caller can tell this
    // only from Known().
    EXPECT_FALSE(unknown.Known());
    EXPECT_EQ(VTL::SL_NONE, unknown.Get());

    EXPECT_EQ(VTL::APPI_MODE, XML::LexicalCast<ConfigWord<VTL::InstrumentIonMode>>(" APPI_MODE").value);
    EXPECT_EQ(16, XML::LexicalCast<ConfigWord<VTL::InstrumentIonMode>>("es_mode").value);
    EXPECT_EQ(VTL::DUAL_APPI, XML::LexicalCast<ConfigWord<VTL::MultipleIonMode>>("DUAL_APPI").value);
    EXPECT_EQ(0, XML::LexicalCast<ConfigWord<VTL::MultipleIonMode>>("DUAL").value);
    EXPECT_EQ(VTL::TEST_RANGE, XML::LexicalCast<ConfigWord<VTL::TestLogic>>("range").value);
    EXPECT_EQ(4, XML::LexicalCast<ConfigWord<VTL::TestLogic>>("EQ").value);
    EXPECT_EQ(VTL::EXISTANCE_TEST, XML::LexicalCast<ConfigWord<VTL::TestType>>("existance").value);
    EXPECT_EQ(5, XML::LexicalCast<ConfigWord<VTL::TestType>>("existence").value);

    // Not exactly one word.
    for (const char* bad : {"", "  ", "WARN PAUSE"})
        EXPECT_EQ(kBadCast, CastError<ConfigWord<VTL::SampleListErrorActions>>(bad)) << bad;
    // Two words are refused even when the first alone would convert; a list has to be split before
    // its items are cast.
    EXPECT_EQ(kBadCast, CastError<ConfigWord<VTL::InstrumentIonMode>>("ES_MODE APCI_MODE"));
}

TEST(ConfigWordsTest, FlagsLogicAndIndicatorCompareExactly)
{
    EXPECT_TRUE(VTL::IsTrueFlag("true"));
    EXPECT_FALSE(VTL::IsTrueFlag("True"));
    EXPECT_FALSE(VTL::IsTrueFlag(" true"));
    EXPECT_TRUE(VTL::IsYesFlag("yes"));
    EXPECT_FALSE(VTL::IsYesFlag("true"));
    EXPECT_TRUE(VTL::IsAbsoluteFlag("absolute"));
    EXPECT_FALSE(VTL::IsAbsoluteFlag("Absolute"));

    EXPECT_EQ(VTL::RULE_OR, VTL::RuleLogicFromText("or"));
    EXPECT_EQ(VTL::RULE_OR, VTL::RuleLogicFromText("OR"));
    EXPECT_EQ(VTL::RULE_NOT, VTL::RuleLogicFromText("not"));
    EXPECT_EQ(VTL::RULE_NOT, VTL::RuleLogicFromText("NOT"));
    // Only the all-lower and all-upper spellings tested above select OR and NOT; mixed case, an
    // empty text and unknown words end as AND without an error.
    for (const char* and_ : {"Or", "Not", "and", "AND", "", "xor"}) EXPECT_EQ(VTL::RULE_AND, VTL::RuleLogicFromText(and_));

    // Shared by the calls below. Each success expects a different number, 128 and then 8, so a
    // call that left the old value in place would fail.
    std::uint32_t code = 0;
    EXPECT_TRUE(VTL::LedIndicatorFromWord("LED_SYSTEM_SETTLING", code));
    EXPECT_EQ(128u, code);
    EXPECT_TRUE(VTL::LedIndicatorFromWord("LED_SYSTEM_FAIL", code));
    EXPECT_EQ(8u, code);
    // Only the return value is checked for an unknown word; callers should not read a meaning into
    // code after false.
    EXPECT_FALSE(VTL::LedIndicatorFromWord("LED_SYSTEM_BLUE", code));
}

// One list value and the items expected from it, in order.
struct SplitCase {
    const char* value;
    std::vector<std::string> items;
};

TEST(SplitListTest, EscapedListSyntax)
{
    // The values are C++ literals, so each backslash is doubled once more: the last case is the
    // four characters \\\" and gives the two characters \". Separators outside quotes and escapes
    // give one item more than their number, so "," gives two empty items; the empty value is the
    // exception and gives none.
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"ES_MODE, APPI_MODE", {"ES_MODE", " APPI_MODE"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"a\\,b", {"a,b"}},
        {"a\\nb", {"a\nb"}},
        {"\\\\\\\"", {"\\\""}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(c.items, XML::SplitList(c.value)) << c.value;
}

TEST(SplitListTest, BadEscapesThrowWithTheirTexts)
{
    // The second case fails only at its second item, after "a" has been read, and the exception
    // still discards the whole list.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\xb", "unknown escape sequence"},
        {"a,b\\", "cannot end with escape"},
    };
    for (const auto& c : cases) {
        try {
            XML::SplitList(c.first);
            // Reached only when SplitList did not throw.
            ADD_FAILURE() << c.first;
        } catch (const boost::escaped_list_error& e) {
            EXPECT_STREQ(c.second, e.what());
        }
    }
}

}  // namespace
