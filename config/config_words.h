// The words of the configuration format: the enumeration word tables with their fallbacks, the flag
// words, the rule logic words, the LED indicator words, and the defaults of absent attributes.
// Words are compared exactly and case-sensitively. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "config/convert.h"
#include "host/application.h"
#include "model/diagnostic_item.h"
#include "model/rule.h"
#include "model/test.h"

namespace VTL {

// One enumeration word read from a configuration value: the table's value for the word, or the table's
// fallback for a word outside it. Kept as a number because some fallbacks (16 for InstrumentIonMode, 4
// for TestLogic, 5 for TestType) name no enumerator; Known() tells them apart.
template <class E>
struct ConfigWord {
    int value = 0;
    bool known = false;

    bool Known() const { return known; }
    // REQUIRES: Known(), or the fallback is a value of E (SampleListErrorActions, MultipleIonMode).
    E Get() const { return static_cast<E>(value); }
};

// Fallback values of the tables.
constexpr int kSampleListErrorActionFallback = SL_NONE;
constexpr int kInstrumentIonModeFallback = 16;
constexpr int kMultipleIonModeFallback = 0;
constexpr int kTestLogicFallback = 4;
constexpr int kTestTypeFallback = 5;

// Stream extraction: reads one white-space-delimited word (the stream's failure when there is none) and
// maps it through the table. Through XML::LexicalCast the value must be exactly one word, white space
// around it allowed; anything else throws boost::bad_lexical_cast.
std::istream& operator>>(std::istream& in, ConfigWord<SampleListErrorActions>& word);
std::istream& operator>>(std::istream& in, ConfigWord<InstrumentIonMode>& word);
std::istream& operator>>(std::istream& in, ConfigWord<MultipleIonMode>& word);
std::istream& operator>>(std::istream& in, ConfigWord<TestLogic>& word);
std::istream& operator>>(std::istream& in, ConfigWord<TestType>& word);

// The same tables for one word as it stands (no white space removed).
ConfigWord<SampleListErrorActions> SampleListErrorActionFromWord(std::string_view word);
ConfigWord<InstrumentIonMode> InstrumentIonModeFromWord(std::string_view word);
ConfigWord<MultipleIonMode> MultipleIonModeFromWord(std::string_view word);
ConfigWord<TestLogic> TestLogicFromWord(std::string_view word);
ConfigWord<TestType> TestTypeFromWord(std::string_view word);

// LED indicator: true and the code for "LED_SYSTEM_ERROR", "LED_SYSTEM_SETTLING" or "LED_SYSTEM_FAIL",
// compared with the attribute value as it stands; false for every other value.
bool LedIndicatorFromWord(std::string_view word, std::uint32_t& code);
constexpr std::uint32_t kDefaultLedIndicator = LED_SYSTEM_ERROR;
extern const char* const kDefaultLedIndicatorWord;  // "LED_SYSTEM_ERROR"

// Rule logic: "or"/"OR" is OR, "not"/"NOT" is NOT, every other text AND.
RuleLogic RuleLogicFromText(std::string_view text);
extern const char* const kDefaultRuleLogicText;  // "AND", traced for an absent logic

// Flags: true only for the exact word of their attribute.
inline bool IsTrueFlag(std::string_view value) { return value == "true"; }
inline bool IsYesFlag(std::string_view value) { return value == "yes"; }
inline bool IsAbsoluteFlag(std::string_view value) { return value == "absolute"; }

// Defaults of absent item attributes.
constexpr SampleListErrorActions kDefaultSampleListErrorAction = SL_SHUTDOWN;
constexpr SampleListErrorActions kDefaultSampleListStartErrorAction = SL_BLOCK;
extern const char* const kDefaultLogDescription;  // "Trevolt"
extern const char* const kDefaultTelvoAlarmType;  // "Warning"

// Root element name of a configuration file.
extern const char* const kConfigurationRootName;  // "vantrel"

// The words each table knows, in table order (for messages that list them and for the lint).
std::vector<std::string> SampleListErrorActionWords();
std::vector<std::string> InstrumentIonModeWords();
std::vector<std::string> MultipleIonModeWords();
std::vector<std::string> TestLogicWords();
std::vector<std::string> TestTypeWords();
std::vector<std::string> LedIndicatorWords();
// The rule logic texts the reader gives a meaning of their own, and the written forms of the default.
std::vector<std::string> RuleLogicWords();  // "AND", "and", "OR", "or", "NOT", "not"

// What the reader does with an attribute's value.
enum class ConfigValueKind {
    TEXT,            // taken as it is
    TRUE_FLAG,       // true for exactly "true"; "false" is the other word
    YES_FLAG,        // true for exactly "yes"; "no" is the other word
    ENABLE_FLAG,     // exactly "false" disables; "true" is the other word
    ABSOLUTE_FLAG,   // exactly "absolute"; "relative" is the other word
    SAMPLE_LIST_ACTION,
    LED_INDICATOR,
    RULE_LOGIC,
    ION_MODE_LIST,
    DUAL_ION_MODE_LIST,
    TEST_LOGIC,
    TEST_TYPE,
    SECONDS,         // a number (double)
    UNSIGNED,        // a whole number (unsigned int)
    SETTLE_SECONDS,  // a whole number; anything else silently counts as 0
};

struct ConfigAttributeSpec {
    const char* name;
    ConfigValueKind kind;
};

// The elements the reader acts on and every attribute it reads of each, in the order it reads them.
// The reader (config/xml_parser.cpp) registers its handlers for exactly these names.
struct ConfigElementSpec {
    const char* name;
    std::vector<ConfigAttributeSpec> attributes;
};
const std::vector<ConfigElementSpec>& ConfigElements();
// What the reader knows of element `name`; nullptr for a name the reader does not act on.
const ConfigElementSpec* FindConfigElement(std::string_view name);

}  // namespace VTL

namespace XML {

// One word through XML::LexicalCast without building a stream: the same word, the same table value and
// the same boost::bad_lexical_cast (for a blank value or white space inside the word) as the stream
// extraction above gives through boost::lexical_cast. Loading converts several words per element.
// The same for a value in place (E: SampleListErrorActions, InstrumentIonMode, MultipleIonMode,
// TestLogic or TestType).
template <class E>
VTL::ConfigWord<E> WordCast(std::string_view value);

template <>
VTL::ConfigWord<VTL::SampleListErrorActions> LexicalCast<VTL::ConfigWord<VTL::SampleListErrorActions>>(
    const std::string& value);
template <>
VTL::ConfigWord<VTL::InstrumentIonMode> LexicalCast<VTL::ConfigWord<VTL::InstrumentIonMode>>(const std::string& value);
template <>
VTL::ConfigWord<VTL::MultipleIonMode> LexicalCast<VTL::ConfigWord<VTL::MultipleIonMode>>(const std::string& value);
template <>
VTL::ConfigWord<VTL::TestLogic> LexicalCast<VTL::ConfigWord<VTL::TestLogic>>(const std::string& value);
template <>
VTL::ConfigWord<VTL::TestType> LexicalCast<VTL::ConfigWord<VTL::TestType>>(const std::string& value);

}  // namespace XML
