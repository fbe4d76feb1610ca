/*
 * Turns the words of configuration values into enumeration numbers and describes the elements and
 * attributes of the format. Constant tables pair words with values, and one exact search serves
 * the plain lookups, the stream operators and the XML casts, so they agree on what a word means.
 * They differ in what may surround it: plain lookups take the text as it stands, extraction takes
 * the next word of a stream, and the casts trim the value and throw when it is blank or holds
 * several words. An unknown word is no error in itself: it yields a fallback marked as not known.
 */
#include "config/config_words.h"

#include <cstddef>
#include <typeinfo>

#include "common/text.h"

namespace VTL {

// Must name the same indicator as kDefaultLedIndicator, which holds the default as a code; change
// the two together.
const char* const kDefaultLedIndicatorWord = "LED_SYSTEM_ERROR";
const char* const kDefaultRuleLogicText = "AND";
const char* const kDefaultLogDescription = "Trevolt";
const char* const kDefaultTelvoAlarmType = "Warning";
const char* const kConfigurationRootName = "vantrel";

namespace {

// Views, so that a lookup compares lengths before bytes and never measures the table's words.
struct WordEntry {
    // Refers to a string literal, which lives as long as the program, so the view cannot dangle.
    std::string_view word;
    int value;
};

// SL_NONE is both the value of "NONE" and this table's fallback, so only Known() tells a written
// "NONE" from a misspelt word.
const WordEntry kSampleListErrorActions[] = {
    {"NONE", SL_NONE}, {"PAUSE", SL_PAUSE}, {"SHUTDOWN", SL_SHUTDOWN}, {"WARN", SL_WARN}, {"BLOCK", SL_BLOCK},
};
const WordEntry kInstrumentIonModes[] = {
    {"ES_MODE", ES_MODE}, {"APCI_MODE", APCI_MODE}, {"APPI_MODE", APPI_MODE}, {"NANO_FLOW_MODE", NANO_FLOW_MODE},
};
const WordEntry kMultipleIonModes[] = {
    {"DUAL_ESCI", DUAL_ESCI},
    {"DUAL_APPI", DUAL_APPI},
};
const WordEntry kTestLogics[] = {
    {"le", TEST_LE}, {"eq", TEST_EQ}, {"ge", TEST_GE}, {"range", TEST_RANGE},
};
const WordEntry kTestTypes[] = {
    {"numeric", NUMERIC_TEST}, {"bit", BIT_TEST},           {"delta_time", DELTA_TIME_TEST},
    {"string", STRING_TEST},   {"existance", EXISTANCE_TEST},
};
// The codes are cast to fit the table's int column; LedIndicatorFromWord casts them back to 32
// bits.
const WordEntry kLedIndicators[] = {
    {"LED_SYSTEM_ERROR", static_cast<int>(LED_SYSTEM_ERROR)},
    {"LED_SYSTEM_SETTLING", static_cast<int>(LED_SYSTEM_SETTLING)},
    {"LED_SYSTEM_FAIL", static_cast<int>(LED_SYSTEM_FAIL)},
};

// The table's size is deduced from the array, so a new entry is searched without a count to
// update. With kTestLogics, "ge" gives TEST_GE and known true, while "GE" gives the fallback 4 and
// known false.
template <class E, std::size_t N>
ConfigWord<E> Lookup(const WordEntry (&table)[N], int fallback, std::string_view word)
{
    ConfigWord<E> result;
    result.value = fallback;
    for (const WordEntry& entry : table) {
        if (word == entry.word) {
            result.value = entry.value;
            result.known = true;
            break;
        }
    }
    return result;
}

// Reads one word and leaves the rest in the stream: from "le ge" it takes "le". When no word can
// be read, `word` keeps its earlier value and the stream's failed state is the only sign.
template <class E, std::size_t N>
std::istream& Extract(std::istream& in, ConfigWord<E>& word, const WordEntry (&table)[N], int fallback)
{
    std::string text;
    if (in >> text) word = Lookup<E>(table, fallback, text);
    return in;
}

template <std::size_t N>
std::vector<std::string> Words(const WordEntry (&table)[N])
{
    std::vector<std::string> words;
    for (const WordEntry& entry : table) words.emplace_back(entry.word);
    return words;
}

}  // namespace

std::vector<std::string> SampleListErrorActionWords() { return Words(kSampleListErrorActions); }
std::vector<std::string> InstrumentIonModeWords() { return Words(kInstrumentIonModes); }
std::vector<std::string> MultipleIonModeWords() { return Words(kMultipleIonModes); }
std::vector<std::string> TestLogicWords() { return Words(kTestLogics); }
std::vector<std::string> TestTypeWords() { return Words(kTestTypes); }
std::vector<std::string> LedIndicatorWords() { return Words(kLedIndicators); }
// Written out because rule logic has no table; keep it in step with RuleLogicFromText. "AND" and
// "and" are not tested there, as they mean the same as its default.
std::vector<std::string> RuleLogicWords() { return {"AND", "and", "OR", "or", "NOT", "not"}; }

// Attributes belong to their element, since a name can recur with another meaning: "logic" is
// RULE_LOGIC under "rule" but TEST_LOGIC under "test".
const std::vector<ConfigElementSpec>& ConfigElements()
{
    using K = ConfigValueKind;
    // Built once, on the first call, which the language makes safe between threads. It is const
    // and lives until the program ends, so references and pointers into it stay valid.
    static const std::vector<ConfigElementSpec> elements = {
        {kConfigurationRootName, {}},
        {"item",
         {{"enable", K::ENABLE_FLAG},
          {"support_menu", K::TRUE_FLAG},
          {"log", K::YES_FLAG},
          {"log_description", K::TEXT},
          {"led_indicator", K::LED_INDICATOR},
          {"sl_error_action", K::SAMPLE_LIST_ACTION},
          {"sl_start_error_action", K::SAMPLE_LIST_ACTION},
          {"telvo_alarm", K::TRUE_FLAG},
          {"telvo_alarm_type", K::TEXT},
          {"make_fluidics_safe", K::TRUE_FLAG},
          {"auto_repairfn", K::TRUE_FLAG},
          {"translation_id", K::TEXT},
          {"repairfn", K::TEXT},
          {"tv_start_error_action", K::TEXT},
          {"period", K::SECONDS}}},
        {"rule",
         {{"logic", K::RULE_LOGIC},
          {"ion_modes", K::ION_MODE_LIST},
          {"dual_ion_modes", K::DUAL_ION_MODE_LIST},
          {"allowed_failures", K::UNSIGNED}}},
        {"registry_check", {{"parentkey", K::TEXT}, {"key", K::TEXT}, {"name", K::TEXT}}},
        {"target_registry_check", {{"group", K::TEXT}, {"name", K::TEXT}}},
        {"resource_check", {{"type", K::TEXT}, {"path", K::TEXT}}},
        {"rio_check",
         {{"id", K::TEXT},
          {"readback_id", K::TEXT},
          {"settle_time", K::SETTLE_SECONDS},
          {"active_before_settle", K::TRUE_FLAG},
          {"active_with_gas", K::TRUE_FLAG},
          {"readback_comparison", K::ABSOLUTE_FLAG}}},
        {"file_check", {{"type", K::TEXT}, {"option", K::TEXT}, {"check_expiry", K::TRUE_FLAG}}},
        {"test",
         {{"logic", K::TEST_LOGIC},
          {"type", K::TEST_TYPE},
          {"bit", K::UNSIGNED},
          {"configurable", K::YES_FLAG},
          {"title", K::TEXT}}},
    };
    return elements;
}

// The match is exact, so "Item" finds nothing. The pointer leads into the shared list and must not
// be deleted.
const ConfigElementSpec* FindConfigElement(std::string_view name)
{
    for (const ConfigElementSpec& element : ConfigElements())
        if (name == element.name) return &element;
    return nullptr;
}

// Each table is paired with its fallback here and again in the matching stream operator below; a
// change to one pairing must be made in both, or the two ways of reading a word would disagree.
ConfigWord<SampleListErrorActions> SampleListErrorActionFromWord(std::string_view word)
{
    return Lookup<SampleListErrorActions>(kSampleListErrorActions, kSampleListErrorActionFallback, word);
}
ConfigWord<InstrumentIonMode> InstrumentIonModeFromWord(std::string_view word)
{
    return Lookup<InstrumentIonMode>(kInstrumentIonModes, kInstrumentIonModeFallback, word);
}
ConfigWord<MultipleIonMode> MultipleIonModeFromWord(std::string_view word)
{
    return Lookup<MultipleIonMode>(kMultipleIonModes, kMultipleIonModeFallback, word);
}
ConfigWord<TestLogic> TestLogicFromWord(std::string_view word)
{
    return Lookup<TestLogic>(kTestLogics, kTestLogicFallback, word);
}
ConfigWord<TestType> TestTypeFromWord(std::string_view word)
{
    return Lookup<TestType>(kTestTypes, kTestTypeFallback, word);
}

std::istream& operator>>(std::istream& in, ConfigWord<SampleListErrorActions>& word)
{
    return Extract(in, word, kSampleListErrorActions, kSampleListErrorActionFallback);
}
std::istream& operator>>(std::istream& in, ConfigWord<InstrumentIonMode>& word)
{
    return Extract(in, word, kInstrumentIonModes, kInstrumentIonModeFallback);
}
std::istream& operator>>(std::istream& in, ConfigWord<MultipleIonMode>& word)
{
    return Extract(in, word, kMultipleIonModes, kMultipleIonModeFallback);
}
std::istream& operator>>(std::istream& in, ConfigWord<TestLogic>& word)
{
    return Extract(in, word, kTestLogics, kTestLogicFallback);
}
std::istream& operator>>(std::istream& in, ConfigWord<TestType>& word)
{
    return Extract(in, word, kTestTypes, kTestTypeFallback);
}

// The 0 passed as fallback never reaches the caller: for an unknown word `code` is left untouched,
// so a default placed there beforehand survives.
bool LedIndicatorFromWord(std::string_view word, std::uint32_t& code)
{
    const ConfigWord<int> found = Lookup<int>(kLedIndicators, 0, word);
    if (found.Known()) code = static_cast<std::uint32_t>(found.value);
    return found.Known();
}

// Only these two spellings of each word count: "Or", " or" and an empty text all give RULE_AND.
RuleLogic RuleLogicFromText(std::string_view text)
{
    if (text == "or" || text == "OR") return RULE_OR;
    if (text == "not" || text == "NOT") return RULE_NOT;
    return RULE_AND;
}

}  // namespace VTL

namespace XML {

namespace {

// The word that stream extraction reads when it reads the whole value, looked up with `look`: the value
// without the white space around it, which must be there and hold no white space itself. A table's words
// hold none, so only a word the table does not know is looked at for white space inside it.
template <class E, class Look>
VTL::ConfigWord<E> WholeWord(std::string_view value, Look look)
{
    // The result views into `value` and copies nothing, so it is valid only while the caller's
    // text is.
    const std::string_view word = VTL::TrimAsciiSpace(value);
    const VTL::ConfigWord<E> found = look(word);
    if (found.Known()) return found;
    bool inner = false;
    for (const char c : word) inner = inner || VTL::IsAsciiSpace(c);
    // For a test logic, " le " has already returned TEST_LE; "le ge" and a blank value throw here;
    // "gt" is a single word, so it passes and returns the fallback 4 with known false.
    if (word.empty() || inner) throw boost::bad_lexical_cast(typeid(std::string), typeid(VTL::ConfigWord<E>));
    return found;
}

}  // namespace

// The header only declares the general WordCast, so each enumeration needs its own definition
// here; using another type would fail at link time.
template <>
VTL::ConfigWord<VTL::SampleListErrorActions> WordCast<VTL::SampleListErrorActions>(std::string_view value)
{
    return WholeWord<VTL::SampleListErrorActions>(value, VTL::SampleListErrorActionFromWord);
}
// Stands after the WordCast it calls because a specialization must be declared before its first
// use; the pairs below keep the same order.
template <>
VTL::ConfigWord<VTL::SampleListErrorActions> LexicalCast<VTL::ConfigWord<VTL::SampleListErrorActions>>(const std::string& value)
{
    return WordCast<VTL::SampleListErrorActions>(value);
}
template <>
VTL::ConfigWord<VTL::InstrumentIonMode> WordCast<VTL::InstrumentIonMode>(std::string_view value)
{
    return WholeWord<VTL::InstrumentIonMode>(value, VTL::InstrumentIonModeFromWord);
}
template <>
VTL::ConfigWord<VTL::InstrumentIonMode> LexicalCast<VTL::ConfigWord<VTL::InstrumentIonMode>>(const std::string& value)
{
    return WordCast<VTL::InstrumentIonMode>(value);
}
template <>
VTL::ConfigWord<VTL::MultipleIonMode> WordCast<VTL::MultipleIonMode>(std::string_view value)
{
    return WholeWord<VTL::MultipleIonMode>(value, VTL::MultipleIonModeFromWord);
}
template <>
VTL::ConfigWord<VTL::MultipleIonMode> LexicalCast<VTL::ConfigWord<VTL::MultipleIonMode>>(const std::string& value)
{
    return WordCast<VTL::MultipleIonMode>(value);
}
template <>
VTL::ConfigWord<VTL::TestLogic> WordCast<VTL::TestLogic>(std::string_view value)
{
    return WholeWord<VTL::TestLogic>(value, VTL::TestLogicFromWord);
}
template <>
VTL::ConfigWord<VTL::TestLogic> LexicalCast<VTL::ConfigWord<VTL::TestLogic>>(const std::string& value)
{
    return WordCast<VTL::TestLogic>(value);
}
template <>
VTL::ConfigWord<VTL::TestType> WordCast<VTL::TestType>(std::string_view value)
{
    return WholeWord<VTL::TestType>(value, VTL::TestTypeFromWord);
}
template <>
VTL::ConfigWord<VTL::TestType> LexicalCast<VTL::ConfigWord<VTL::TestType>>(const std::string& value)
{
    return WordCast<VTL::TestType>(value);
}

}  // namespace XML
