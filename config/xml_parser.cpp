/*
 * Turns one XML configuration file into diagnostic items by reacting to elements as the document
 * is walked. Parse registers the handlers, runs the load and then collects the error and, when
 * asked, the tree and source. The handlers share the open item, the open rules and the check built
 * last: an item's start creates it, rule starts and ends build its rule tree, check elements join
 * the innermost rule, and a test element joins that last check. The item's end passes the finished
 * item to the engine. An exception from a handler ends the load, except the one that skips a
 * disabled item.
 */
#include "config/xml_parser.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "checks/file_check.h"
#include "checks/registry_check.h"
#include "checks/resource_check.h"
#include "checks/rio_check.h"
#include "checks/target_registry_check.h"
#include "common/trace.h"
#include "config/config_words.h"
#include "config/configuration_owner.h"
#include "config/convert.h"
#include "config/xml_tree.h"
#include "model/diagnostic_item.h"
#include "model/rule.h"
#include "model/tests.h"

namespace VTL {

namespace {

// An element's attributes as its handler looks them up: each name at most once. The looks found are
// counted, so that once every attribute of the element has been found the names still asked for are
// known absent without a look (an element has a few of the many attributes a handler may ask for, so
// handlers ask for the usual ones first). Names are views, so that the literals they are called with
// are measured where they are written rather than at every look.
class Attributes {
public:
    // The map is held by reference and must outlive this object; the handlers create one on their
    // stack for the length of a call.
    explicit Attributes(const XML::AttributeMap& map) : m_map(map), m_left(map.size()) {}

    // The value of `name`, or nullptr when the element does not have it.
    const std::string_view* Find(std::string_view name)
    {
        if (m_left == 0) return nullptr;
        const std::string_view* value = m_map.Find(name);
        // A hit lowers the count and a miss does not. Asking twice for a name that is present
        // would count it twice: with two attributes, the count would reach 0 and the second
        // attribute would be reported absent.
        if (value) --m_left;
        return value;
    }

    // Every attribute of the element has been found: every other name is absent.
    bool AllFound() const { return m_left == 0; }

private:
    const XML::AttributeMap& m_map;
    std::size_t m_left;  // attributes of the element not found yet
};

// The default stands in for a missing attribute only. One that is present but empty gives an empty
// string.
std::string ValueOr(const std::string_view* value, const char* absent)
{
    return value ? std::string(*value) : std::string(absent);
}

// The value of a required attribute; the element is refused with `message` when it is absent.
std::string Required(const std::string_view* value, const char* message)
{
    // Absence is what is refused here; an empty value passes and is returned as it is.
    if (!value) throw XML::NodeException(message);
    return std::string(*value);
}

// Looks the name up through `attributes`, so a hit counts towards AllFound like one from a direct
// Find.
std::string Required(Attributes& attributes, std::string_view name, const char* message)
{
    return Required(attributes.Find(name), message);
}

bool TrueFlag(const std::string_view* value) { return value && IsTrueFlag(*value); }

// Gives `absent` when there is no attribute. Known is not asked here, so an unrecognised single
// word does not fail the load: "Pause" instead of "PAUSE" gives SL_NONE rather than the default.
// An empty value or two words make WordCast throw, which does fail it.
SampleListErrorActions SampleListAction(const std::string_view* value, SampleListErrorActions absent)
{
    if (!value) return absent;
    return XML::WordCast<SampleListErrorActions>(*value).Get();
}

const char* EnabledText(bool flag) { return flag ? "enabled" : "disabled"; }
const char* YesNo(bool flag) { return flag ? "Yes" : "No"; }

}  // namespace

XMLParser::XMLParser(ConfigurationOwner* engine) : m_engine(engine), m_firstItem(true) {}

// Defined here because the header only declares XmlTree, and destroying the unique_ptr to it needs
// the complete type from config/xml_tree.h.
XMLParser::~XMLParser() = default;

// Ownership goes to the caller, so a second call gives null, as does a call when KeepDocument was
// not set before Parse.
std::unique_ptr<platform::XmlTree> XMLParser::TakeTree() { return std::move(m_tree); }

XMLParser::Summary XMLParser::GetSummary() const
{
    Summary summary;
    summary.periodicItems = m_periodicItems;
    summary.eventItems = m_eventItems;
    // The titles are a set, so two tests registered under one title count once, in line with the
    // later one replacing the earlier in the engine.
    summary.configurableTests = static_cast<unsigned int>(m_configurableTitles.size());
    return summary;
}

// The handlers are bound to the bare `this`; that holds because the document is local and gone
// before Parse returns. Items and rules also need end handlers, since they are complete only after
// their children. Checks and tests are built entirely from their start tag and text.
bool XMLParser::Parse(const std::string& path)
{
    using namespace boost::placeholders;
    XML::Document document;
    document.SetStartHandler("item", boost::bind(&XMLParser::OnItemStart, this, _1, _2, _3));
    document.SetEndHandler("item", boost::bind(&XMLParser::OnItemEnd, this, _1, _2, _3));
    document.SetStartHandler("rule", boost::bind(&XMLParser::OnRuleStart, this, _1, _2, _3));
    document.SetEndHandler("rule", boost::bind(&XMLParser::OnRuleEnd, this, _1, _2, _3));
    document.SetStartHandler("rio_check", boost::bind(&XMLParser::OnRioCheck, this, _1, _2, _3));
    document.SetStartHandler("resource_check", boost::bind(&XMLParser::OnResourceCheck, this, _1, _2, _3));
    document.SetStartHandler("registry_check", boost::bind(&XMLParser::OnRegistryCheck, this, _1, _2, _3));
    document.SetStartHandler("target_registry_check",
                             boost::bind(&XMLParser::OnTargetRegistryCheck, this, _1, _2, _3));
    document.SetStartHandler("file_check", boost::bind(&XMLParser::OnFileCheck, this, _1, _2, _3));
    document.SetStartHandler("test", boost::bind(&XMLParser::OnTest, this, _1, _2, _3));
    // Has to come before Load, which is what produces the tree and the source.
    if (m_keepDocument) document.KeepDocument();
    const bool loaded = document.Load(path, kConfigurationRootName);
    m_tests.clear();  // the configuration's checks hold theirs
    m_lastError = document.LastError();
    // Does not depend on `loaded`, so the tree and source are collected after a failed load as
    // well.
    if (m_keepDocument) {
        m_tree = document.TakeTree();
        m_source = document.TakeSource();
    }
    return loaded;
}

void XMLParser::OnItemStart(const std::string&, const XML::NodeText&, const XML::AttributeMap& map)
{
    // Looked up first the attributes every item has and those most have, then the rest (see
    // Attributes); used below in the order the checks and messages need. The period is read by the
    // item's end, and counted here so that the rest can be skipped.
    enum {
        // The enumerators index both kName and `value`, so a new attribute needs an entry at the
        // same position in each list. kNames stays last because it is the array size.
        kTranslationId, kRepairFunction, kPeriod, kLogDescription, kLed, kEnable, kSupportMenu, kLog,
        kErrorAction, kStartErrorAction, kTelvoAlarm, kTelvoAlarmType, kMakeFluidicsSafe, kAutoRepair,
        kTvStartErrorAction, kNames
    };
    static constexpr std::string_view kName[kNames] = {
        "translation_id", "repairfn", "period", "log_description", "led_indicator", "enable", "support_menu", "log",
        "sl_error_action", "sl_start_error_action", "telvo_alarm", "telvo_alarm_type", "make_fluidics_safe",
        "auto_repairfn", "tv_start_error_action"};
    Attributes attributes(map);
    // Starts as null throughout, so a name the loop never reaches reads as absent, just like one
    // that was looked up and missed.
    const std::string_view* value[kNames] = {};
    // An item with just translation_id and repairfn stops after two looks, because the count of
    // attributes left is then 0.
    for (int i = 0; i < kNames && !attributes.AllFound(); ++i) value[i] = attributes.Find(kName[i]);
    const std::string_view* const enable = value[kEnable];
    const std::string_view* const logValue = value[kLog];
    const std::string_view* const led = value[kLed];

    // Comes before the nesting check and the conversions, so a disabled item cannot fail the load
    // by its own attributes. The comparison is exact: "False" still builds the item. m_firstItem
    // is untouched, so the next enabled item is still the first.
    if (enable && *enable == "false") throw XML::IgnoreNodeException();
    // The inner item would take the outer one's place and leave the outer end with no item.
    if (m_currentItem) throw XML::NodeException("Item node inside another item node; items do not nest");

    const bool supportMenu = TrueFlag(value[kSupportMenu]);
    // Logging is on by default and a present value must be the yes word to keep it on, so
    // log="true" turns it off.
    const bool log = !logValue || IsYesFlag(*logValue);
    std::string logDescription = ValueOr(value[kLogDescription], kDefaultLogDescription);
    std::uint32_t ledCode = kDefaultLedIndicator;
    std::string_view ledWord = kDefaultLedIndicatorWord;  // for the trace line only
    // Word and code change together. An unrecognised word leaves both at their defaults, so the
    // trace names the indicator that is really used.
    if (led && LedIndicatorFromWord(*led, ledCode)) ledWord = *led;
    // These conversions run before the required attributes are checked, so an item with both an
    // empty action and no translation_id reports the bad conversion.
    const SampleListErrorActions errorAction = SampleListAction(value[kErrorAction], kDefaultSampleListErrorAction);
    const SampleListErrorActions startErrorAction =
        SampleListAction(value[kStartErrorAction], kDefaultSampleListStartErrorAction);
    const bool telvoAlarm = TrueFlag(value[kTelvoAlarm]);
    std::string telvoAlarmType = ValueOr(value[kTelvoAlarmType], kDefaultTelvoAlarmType);
    const bool makeFluidicsSafe = TrueFlag(value[kMakeFluidicsSafe]);
    const bool autoRepair = TrueFlag(value[kAutoRepair]);

    std::string translationId = Required(value[kTranslationId], "Missing translation_id attribute for this item node");
    std::string repairFunction = Required(value[kRepairFunction], "Missing repairfn attribute for this item node");
    std::string tvStartErrorAction = ValueOr(value[kTvStartErrorAction], "");

    // Joining the line costs many string copies, so it is built only when it will be traced. It
    // must be built before the strings are moved into the item below.
    if (ZoneTraceOn(3)) {
        const std::string line = "Adding new item node" + std::string(", translation_id:") + translationId +
                                 ", log description:" + logDescription + ", indicator :" + std::string(ledWord) +
                                 ", sample list action :" + std::to_string(static_cast<int>(errorAction)) +
                                 ", sample list start action :" +
                                 std::to_string(static_cast<int>(startErrorAction)) + ", repair fn:" +
                                 repairFunction + ", telvo alarm:" + EnabledText(telvoAlarm) +
                                 ", telvo alarm type:" + telvoAlarmType +
                                 ", make fluidics safe:" + EnabledText(makeFluidicsSafe);
        // Passed as an argument rather than as the format, because the line holds text from the
        // file and a percent sign in it would be read as a conversion.
        VTL_TRACE(3, "%s", line.c_str());
    }

    m_currentItem = boost::make_shared<DiagnosticItem>(
        m_engine->ItemReports(), std::move(translationId), std::move(repairFunction), autoRepair, supportMenu, ledCode,
        errorAction, startErrorAction, log, std::move(logDescription), telvoAlarm, std::move(telvoAlarmType),
        makeFluidicsSafe, std::move(tvStartErrorAction), m_firstItem);
    // Cleared only once an item has really been built; an item refused above leaves the flag for
    // its successor.
    m_firstItem = false;
}

void XMLParser::OnItemEnd(const std::string&, const XML::NodeText&, const XML::AttributeMap& attributes)
{
    if (!m_currentItem) throw XML::NodeException("No item object to hand over");
    const std::string_view* period = attributes.Find("period");
    // Handed over, not copied: from here the engine's lists hold the item, and only this thread empties them.
    boost::shared_ptr<DiagnosticItem> item = std::move(m_currentItem);
    // Taken before the pointer is moved away, so that the trace lines can still name the item.
    const DiagnosticItem& handed = *item;
    if (period) {
        // Throws for text such as "30s" or "nan". m_currentItem has been emptied by then, so the
        // local pointer drops the item and the engine never sees it.
        const double seconds = XML::DecimalCast(*period);
        m_engine->AddPeriodicItem(std::move(item), seconds);
        ++m_periodicItems;
        VTL_TRACE(3, "Item %s added successfully, checking every %f seconds.", handed.GetTranslationId().c_str(),
                  seconds);
    } else {
        m_engine->AddEventItem(std::move(item));
        ++m_eventItems;
        VTL_TRACE(3, "Item %s added successfully, triggered on start acquisition.", handed.GetTranslationId().c_str());
    }
}

// Reads and converts everything before touching m_currentRule, so a bad attribute throws while the
// open rules are still as they were.
void XMLParser::OnRuleStart(const std::string&, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    const std::string_view* logicValue = attributes.Find("logic");
    const std::string_view* failures = attributes.Find("allowed_failures");
    const std::string_view logicText = logicValue ? *logicValue : std::string_view(kDefaultRuleLogicText);
    // An unrecognised logic word is not an error here: "Or" is traced as written but the rule acts
    // as AND.
    const RuleLogic logic = RuleLogicFromText(logicText);

    // Set by the first recognised word of either list. A list with nothing but unknown words, or
    // an empty one, therefore leaves the rule unrestricted instead of making it apply nowhere.
    bool restricted = false;
    std::vector<InstrumentIonMode> ionModes;
    if (const std::string_view* value = attributes.Find("ion_modes")) {
        for (const std::string& item : XML::SplitList(std::string(*value))) {
            // Unknown words are skipped below, but an empty item, as between the commas of
            // "ES_MODE,,APPI_MODE", makes the cast throw and fails the load.
            const ConfigWord<InstrumentIonMode> mode = XML::LexicalCast<ConfigWord<InstrumentIonMode>>(item);
            if (!mode.Known()) continue;
            ionModes.push_back(mode.Get());
            restricted = true;
        }
    }
    std::vector<MultipleIonMode> dualIonModes;
    if (const std::string_view* value = attributes.Find("dual_ion_modes")) {
        for (const std::string& item : XML::SplitList(std::string(*value))) {
            const ConfigWord<MultipleIonMode> mode = XML::LexicalCast<ConfigWord<MultipleIonMode>>(item);
            if (!mode.Known()) continue;
            dualIonModes.push_back(mode.Get());
            restricted = true;
        }
    }
    const unsigned int allowedFailures = failures ? XML::UnsignedCast(*failures) : 0u;

    // The text is a view and need not end in a null character, hence the explicit length.
    VTL_TRACE(3, "Adding new rule node, logic: %.*s, allowed failures: %u", static_cast<int>(logicText.size()),
              logicText.data(), allowedFailures);

    // The open rule moves to the stack before the new one takes its place. For an outermost rule
    // m_currentRule is null and nothing is pushed, so an empty stack at a rule's end marks the
    // outermost one.
    if (m_currentRule) m_enclosingRules.push_back(std::move(m_currentRule));
    if (restricted) {
        m_currentRule = boost::make_shared<Rule>(logic, ionModes, dualIonModes, allowedFailures);
    } else {
        m_currentRule = boost::make_shared<Rule>(logic, allowedFailures);
    }
}

// Joins the finished rule to its parent. With A on the stack and B current, A is popped, receives
// B and becomes current again. With an empty stack the rule goes to the item, where a second
// top-level rule replaces the first.
void XMLParser::OnRuleEnd(const std::string&, const XML::NodeText&, const XML::AttributeMap&)
{
    if (m_enclosingRules.empty()) {
        // A rule outside an item is noticed here, at its end, so errors in its children are
        // reported first.
        if (!m_currentItem) throw XML::NodeException("No item object to add rule to");
        m_currentItem->SetRule(std::move(m_currentRule));
        // A null m_currentRule means that no rule is open, which both RequireRule and OnRuleStart
        // depend on.
        m_currentRule.reset();
    } else {
        boost::shared_ptr<Rule> enclosing = std::move(m_enclosingRules.back());
        m_enclosingRules.pop_back();
        enclosing->AddRule(std::move(m_currentRule));
        m_currentRule = std::move(enclosing);
    }
}

void XMLParser::RequireRule(const std::string& element) const
{
    if (!m_currentRule) throw XML::NodeException("No rule object to add " + element + " to");
}

// Needs an open rule, which is dereferenced unchecked; the check handlers call RequireRule first.
void XMLParser::AddCheck(boost::shared_ptr<Check> check)
{
    // Moved, not copied, where it can be: every copy of a shared pointer is an atomic count.
    m_currentRule->AddCheck(check);
    m_currentCheck = std::move(check);
}

// The rule is required before the attributes, so a misplaced check reports its place rather than a
// missing attribute. Of several missing attributes, the first one asked for is reported. The other
// check handlers keep the same order.
void XMLParser::OnRegistryCheck(const std::string& name, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    RequireRule(name);
    std::string parentKey = Required(attributes, "parentkey", "No parentkey specified in registry_check node");
    std::string key = Required(attributes, "key", "No key specified in registry_check node");
    std::string valueName = Required(attributes, "name", "No name specified in registry_check node");
    VTL_TRACE(3, "Adding new registry check, property: %s\\%s\\%s", parentKey.c_str(), key.c_str(),
              valueName.c_str());
    AddCheck(boost::make_shared<RegistryCheck>(std::move(parentKey), std::move(key), std::move(valueName)));
}

void XMLParser::OnTargetRegistryCheck(const std::string& name, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    RequireRule(name);
    std::string group = Required(attributes, "group", "No group specified in target_registry_check node");
    std::string entry = Required(attributes, "name", "No name specified in target_registry_check node");
    VTL_TRACE(3, "Adding new target registry check, property: %s:%s", group.c_str(), entry.c_str());
    AddCheck(boost::make_shared<TargetRegistryCheck>(std::move(group), std::move(entry)));
}

void XMLParser::OnResourceCheck(const std::string& name, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    RequireRule(name);
    std::string type = Required(attributes, "type", "No resource type specified in resource_check node");
    std::string path = Required(attributes, "path", "No resource path specified in resource_check node");
    VTL_TRACE(3, "Adding new resource check, type: %s, path: %s:", type.c_str(), path.c_str());
    AddCheck(boost::make_shared<ResourceCheck>(std::move(type), std::move(path)));
}

void XMLParser::OnRioCheck(const std::string& name, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    RequireRule(name);
    const std::string id = Required(attributes, "id", "No rio id specified in rio_check node");

    // Grows only by the attributes the element has, so the trace line shows what the file sets and
    // leaves defaults out.
    std::string description = "property: " + id;
    const std::string_view* readback = attributes.Find("readback_id");
    if (readback) description += " readback property: " + std::string(*readback);
    unsigned int settleTime = 0;
    if (const std::string_view* settle = attributes.Find("settle_time")) {
        try {
            settleTime = XML::LexicalCast<unsigned int>(std::string(*settle));
        } catch (const boost::bad_lexical_cast&) {
            settleTime = 0;  // not an error: the check then has no settle window
        }
        // Reports the converted number, so settle_time="abc" is traced as 0.
        description += " settletime: " + std::to_string(settleTime);
    }
    const std::string_view* beforeSettle = attributes.Find("active_before_settle");
    const bool activeBeforeSettle = beforeSettle && IsTrueFlag(*beforeSettle);
    if (beforeSettle) description += std::string(" active_before_settle: ") + YesNo(activeBeforeSettle);
    const std::string_view* withGas = attributes.Find("active_with_gas");
    const bool activeWithGas = withGas && IsTrueFlag(*withGas);
    if (withGas) description += std::string(" active_with_gas: ") + YesNo(activeWithGas);
    const std::string_view* comparison = attributes.Find("readback_comparison");
    // Absolute is the default; a present word must be the absolute one to keep it, so "relative"
    // or an unknown word turns it off.
    const bool absolute = !comparison || IsAbsoluteFlag(*comparison);
    if (comparison) description += std::string(" absolute comparison: ") + YesNo(absolute);

    VTL_TRACE(3, "Adding new rio check, %s", description.c_str());
    AddCheck(boost::make_shared<RioCheck>(id, readback ? std::string(*readback) : std::string(), settleTime, activeBeforeSettle,
                                          absolute, activeWithGas));
}

void XMLParser::OnFileCheck(const std::string& name, const XML::NodeText&, const XML::AttributeMap& map)
{
    Attributes attributes(map);
    RequireRule(name);
    const std::string type = Required(attributes, "type", "No type specified in file_check node");
    const std::string option = ValueOr(attributes.Find("option"), "");
    const bool checkExpiry = TrueFlag(attributes.Find("check_expiry"));
    VTL_TRACE(3, "Adding new file check, type: %s", type.c_str());
    AddCheck(boost::make_shared<FileCheck>(type, option, checkExpiry));
}

namespace {

// Gives the exact bits for use in a TestKey. Compared as numbers, 0.0 and -0.0 would be equal; by
// their bits they make separate tests. memcpy is the permitted way to read a double's bytes as an
// integer.
std::uint64_t Bits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// Type and logic are packed first: 2 and 3 give 0x203. Small doubles differ mainly in their high
// bits (5.0 is 0x4014000000000000), and multiplication carries nothing downwards, so the shifts
// fold high bits into the low ones. Keys that still collide are told apart by TestKey's
// operator==.
std::size_t XMLParser::TestKeyHash::operator()(const TestKey& key) const
{
    std::uint64_t h = static_cast<std::uint64_t>(key.type) << 8 ^ static_cast<std::uint64_t>(key.logic);
    h = (h ^ key.first) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ key.second) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// Converts logic, then type, then the values that type needs, so that is the order in which errors
// are reported. The result replaces whatever test the current check had. Without attributes the
// test is a numeric comparison for equality.
void XMLParser::OnTest(const std::string&, const XML::NodeText& text, const XML::AttributeMap& map)
{
    if (!m_currentCheck) throw XML::NodeException("No check object to add test to");

    Attributes attributes(map);
    const std::string_view* typeValue = attributes.Find("type");
    TestLogic logic = TEST_EQ;
    if (const std::string_view* value = attributes.Find("logic")) {
        const ConfigWord<TestLogic> word = XML::WordCast<TestLogic>(*value);
        // Stricter than the sample list actions: an unknown word fails the load. An empty value
        // has already thrown inside WordCast, with the conversion's own message.
        if (!word.Known()) throw XML::NodeException("Logic not recognised in test node.");
        logic = word.Get();
    }
    TestType type = NUMERIC_TEST;
    if (const std::string_view* value = typeValue) {
        const ConfigWord<TestType> word = XML::WordCast<TestType>(*value);
        if (!word.Known()) throw XML::NodeException("Type not recognised in test node.");
        type = word.Get();
    }

    boost::shared_ptr<Test> test;
    // The test this load made already for `key`, or the one `make` makes.
    const auto shared = [this](const TestKey& key, auto make) -> boost::shared_ptr<Test> {
        const auto found = m_tests.find(key);
        if (found != m_tests.end()) return found->second;
        boost::shared_ptr<Test> made = make();
        // Stored only after `make` has succeeded; the table and the caller then hold the same
        // object.
        m_tests.emplace(key, made);
        return made;
    };
    switch (type) {
    case BIT_TEST: {
        const std::string_view* bitValue = attributes.Find("bit");
        if (!bitValue) throw XML::NodeException("No bit specified for bit test.");
        unsigned int bit = 0;
        unsigned int expected = 0;
        try {
            bit = XML::LexicalCast<unsigned int>(std::string(*bitValue));
            expected = XML::LexicalCast<unsigned int>(text.str());
        } catch (const boost::bad_lexical_cast&) {
            throw XML::NodeException("Bit value extraction failed in test node.");
        }
        // Reached only when both numbers converted, so bit="x" gives the extraction message and
        // bit="32" this one.
        if (bit > 31) throw XML::NodeException("Only bits 0-31 can be tested.");
        if (logic != TEST_EQ) throw XML::NodeException("Equals logic only supported for bit tests");
        test = shared(TestKey{type, TEST_EQ, bit, expected},
                      [&] { return boost::make_shared<BitTest>(bit, expected, TEST_EQ); });
        break;
    }
    case NUMERIC_TEST:
    case DELTA_TIME_TEST:
        if (logic == TEST_RANGE) {
            // Split outside the try block, so a bad escape keeps its own message instead of the
            // range one.
            const std::vector<std::string> items = XML::SplitList(text.str());
            double lower = 0;
            double upper = 0;
            try {
                lower = XML::LexicalCast<double>(items.size() > 0 ? items[0] : std::string());
                // A missing number becomes an empty string, which the cast refuses, so "5" alone
                // fails. Further numbers are ignored: "1, 5, 100" gives the range 1 to 5.
                upper = XML::LexicalCast<double>(items.size() > 1 ? items[1] : std::string());
            } catch (const boost::bad_lexical_cast&) {
                throw XML::NodeException("Range extraction failed in test node.");
            }
            // The lambda states its return type because its two branches make pointers to
            // different classes.
            test = shared(TestKey{type, TEST_RANGE, Bits(lower), Bits(upper)}, [&]() -> boost::shared_ptr<Test> {
                if (type == NUMERIC_TEST) return boost::make_shared<NumericTest>(lower, upper, TEST_RANGE);
                return boost::make_shared<DeltaTimeTest>(lower, upper, TEST_RANGE);
            });
        } else {
            double threshold = 0;
            try {
                threshold = XML::DecimalCast(text.str());
            } catch (const boost::bad_lexical_cast&) {
                throw XML::NodeException("Value extraction failed in test node.");
            }
            // The unused second number is 0, which is also the bit pattern of an upper limit of
            // 0.0; the logic in the key keeps such a range apart from a single threshold.
            test = shared(TestKey{type, logic, Bits(threshold), 0}, [&]() -> boost::shared_ptr<Test> {
                if (type == NUMERIC_TEST) return boost::make_shared<NumericTest>(threshold, logic);
                return boost::make_shared<DeltaTimeTest>(threshold, logic);
            });
        }
        break;
    case STRING_TEST:
        if (logic == TEST_RANGE) throw XML::NodeException("Range logic not supported for string tests");
        // Made anew each time, since a TestKey holds numbers and has no place for text.
        test = boost::make_shared<StringTest>(text.str(), logic);
        break;
    case EXISTANCE_TEST: {
        // Every presence test is the same immutable object (tests may be applied from several threads at
        // once), so one serves every check that has one, in every configuration.
        static const TestPtr presence = boost::make_shared<ExistanceTest>();
        test = presence;
        break;
    }
    // Covers a type word that is known but has no case above; without it `test` would still be
    // null when it is described below.
    default:
        throw XML::NodeException("Type not recognised in test node.");
    }

    VTL_TRACE(3, "Adding new test, logic: %s", test->Describe().c_str());
    m_currentCheck->SetTest(test);

    const std::string_view* configurable = attributes.Find("configurable");
    const std::string_view* title = attributes.Find("title");
    // Both the yes word and a title are needed; otherwise the test works in its check but is not
    // registered. The engine receives the same object that the check holds.
    if (configurable && IsYesFlag(*configurable) && title) {
        const std::string titleText(*title);
        m_engine->AddConfigurableTest(titleText, test);
        m_configurableTitles.insert(titleText);
    }
}

}  // namespace VTL
