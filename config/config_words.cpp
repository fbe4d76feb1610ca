#include "config/config_words.h"

#include <cstddef>
#include <typeinfo>

namespace VTL {

const char* const kDefaultLedIndicatorWord = "LED_SYSTEM_ERROR";
const char* const kDefaultRuleLogicText = "AND";
const char* const kDefaultLogDescription = "Trevolt";
const char* const kDefaultTelvoAlarmType = "Warning";
const char* const kConfigurationRootName = "vantrel";

namespace {

struct WordEntry {
    const char* word;
    int value;
};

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
const WordEntry kLedIndicators[] = {
    {"LED_SYSTEM_ERROR", static_cast<int>(LED_SYSTEM_ERROR)},
    {"LED_SYSTEM_SETTLING", static_cast<int>(LED_SYSTEM_SETTLING)},
    {"LED_SYSTEM_FAIL", static_cast<int>(LED_SYSTEM_FAIL)},
};

template <class E, std::size_t N>
ConfigWord<E> Lookup(const WordEntry (&table)[N], int fallback, const std::string& word)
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

template <class E, std::size_t N>
std::istream& Extract(std::istream& in, ConfigWord<E>& word, const WordEntry (&table)[N], int fallback)
{
    std::string text;
    if (in >> text) word = Lookup<E>(table, fallback, text);
    return in;
}

}  // namespace

ConfigWord<SampleListErrorActions> SampleListErrorActionFromWord(const std::string& word)
{
    return Lookup<SampleListErrorActions>(kSampleListErrorActions, kSampleListErrorActionFallback, word);
}
ConfigWord<InstrumentIonMode> InstrumentIonModeFromWord(const std::string& word)
{
    return Lookup<InstrumentIonMode>(kInstrumentIonModes, kInstrumentIonModeFallback, word);
}
ConfigWord<MultipleIonMode> MultipleIonModeFromWord(const std::string& word)
{
    return Lookup<MultipleIonMode>(kMultipleIonModes, kMultipleIonModeFallback, word);
}
ConfigWord<TestLogic> TestLogicFromWord(const std::string& word)
{
    return Lookup<TestLogic>(kTestLogics, kTestLogicFallback, word);
}
ConfigWord<TestType> TestTypeFromWord(const std::string& word)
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

bool LedIndicatorFromWord(const std::string& word, std::uint32_t& code)
{
    const ConfigWord<int> found = Lookup<int>(kLedIndicators, 0, word);
    if (found.Known()) code = static_cast<std::uint32_t>(found.value);
    return found.Known();
}

RuleLogic RuleLogicFromText(const std::string& text)
{
    if (text == "or" || text == "OR") return RULE_OR;
    if (text == "not" || text == "NOT") return RULE_NOT;
    return RULE_AND;
}

}  // namespace VTL

namespace XML {

namespace {

// The word that stream extraction reads when it reads the whole value: the value without the white space
// around it, which must be there and hold no white space itself.
template <class E>
std::string WholeWord(const std::string& value)
{
    const std::string word = TrimConversionSpace(value);
    if (word.empty() || word.find_first_of(" \t\n\v\f\r") != std::string::npos)
        throw boost::bad_lexical_cast(typeid(std::string), typeid(VTL::ConfigWord<E>));
    return word;
}

}  // namespace

template <>
VTL::ConfigWord<VTL::SampleListErrorActions> LexicalCast<VTL::ConfigWord<VTL::SampleListErrorActions>>(
    const std::string& value)
{
    return VTL::SampleListErrorActionFromWord(WholeWord<VTL::SampleListErrorActions>(value));
}
template <>
VTL::ConfigWord<VTL::InstrumentIonMode> LexicalCast<VTL::ConfigWord<VTL::InstrumentIonMode>>(const std::string& value)
{
    return VTL::InstrumentIonModeFromWord(WholeWord<VTL::InstrumentIonMode>(value));
}
template <>
VTL::ConfigWord<VTL::MultipleIonMode> LexicalCast<VTL::ConfigWord<VTL::MultipleIonMode>>(const std::string& value)
{
    return VTL::MultipleIonModeFromWord(WholeWord<VTL::MultipleIonMode>(value));
}
template <>
VTL::ConfigWord<VTL::TestLogic> LexicalCast<VTL::ConfigWord<VTL::TestLogic>>(const std::string& value)
{
    return VTL::TestLogicFromWord(WholeWord<VTL::TestLogic>(value));
}
template <>
VTL::ConfigWord<VTL::TestType> LexicalCast<VTL::ConfigWord<VTL::TestType>>(const std::string& value)
{
    return VTL::TestTypeFromWord(WholeWord<VTL::TestType>(value));
}

}  // namespace XML
