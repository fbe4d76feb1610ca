/*
 * Exercises the configuration reader together with a real diagnostics manager, mostly by what the
 * loaded items then do. The fixture writes XML to a scratch file, parses it with a fresh reader
 * and keeps the error. Tests then set target registry entries, trigger a scan start and compare
 * the health records, or compare the captured trace lines. Failures are covered by a parameterised
 * suite in which each case holds one faulty element and its message. The last tests compare the
 * reader with the written guide and with the format's word tables.
 */
#include "config/xml_parser.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_words.h"
#include "config/testing/config_test_support.h"
#include "health/ms_health.h"
#include "host/standalone/standalone_host.h"
#include "manager/owners.h"
#include "manager/testing/manager_peer.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace {

using standalone::StandaloneHost;
using testing::ScratchDir;
typedef DiagnosticsManagerTestPeer Peer;

// A check whose outcome the test sets through the target registry: passes while entry g:<name> is "1".
std::string Check(const std::string& name)
{
    return "<target_registry_check group=\"g\" name=\"" + name + "\"><test type=\"string\">1</test>"
           "</target_registry_check>";
}

// The repair function is derived from the id, so "tA" gets "fixtA" and a record can be matched to
// its item. `attributes` goes into the start tag as it stands and may hold several.
std::string Item(const std::string& id, const std::string& body, const std::string& attributes = "")
{
    return "<item translation_id=\"" + id + "\" repairfn=\"fix" + id + "\" " + attributes + ">" + body + "</item>";
}

// A manager with its health table and no workers; the standalone host supplies the target registry, the
// application object and the trace capture.
class XmlParserTest : public ::testing::Test {
protected:
    XmlParserTest()
    {
        // The host is installed and its capture switched on before any load. The reader traces its
        // progress at level 3 and load errors at level 2, and the tests compare lines of both
        // kinds.
        host.Install();
        host.SetTraceLevels(3, 2);
        host.SetCaptureTrace(true);
        health = Peer::InstallHealth(manager);
    }
    ~XmlParserTest() override { host.Uninstall(); }

    // Loads a configuration whose root holds `items`.
    bool Load(const std::string& items) { return LoadFile("<vantrel>\n" + items + "\n</vantrel>\n"); }
    bool LoadFile(const std::string& contents)
    {
        path = dir.Write("vantrel.xml", contents);
        // Earlier lines are dropped, so the helpers below see what this load traced and nothing
        // from setup or a previous load.
        host.ClearTraceLines();
        // A reader serves one load, so each load gets its own. The manager is not renewed: items
        // handed over by an earlier load in the same test stay in it.
        parser.reset(new XMLParser(ConfigurationOwnerOf(&manager)));
        const bool ok = parser->Parse(path);
        error = parser->LastError();
        return ok;
    }

    void Set(const std::string& name, bool passes) { host.SetTargetEntry("g:" + name, passes ? "1" : "0"); }

    // Applies the start-of-scan items once; the result of every record, in item order.
    std::vector<bool> Scan()
    {
        // Periodic items are not run by this call, but their records are in the table, so they
        // appear in the results with the value they had.
        Peer::CheckOnStateChange(manager, ACQ_SCAN_START);
        std::vector<bool> results;
        for (const HealthRecord& r : health->Records()) results.push_back(r.result);
        return results;
    }

    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const HealthRecord& r : health->Records()) ids.push_back(r.translationId);
        return ids;
    }

    // The "Adding new ... check" trace lines, in order.
    std::vector<std::string> CheckLines()
    {
        std::vector<std::string> out;
        // The shared prefix also begins the item, rule and test lines; the " check, " filter keeps
        // the check lines alone.
        for (const std::string& line : Lines("Adding new "))
            if (line.find(" check, ") != std::string::npos) out.push_back(line);
        return out;
    }

    // Trace lines that start with `prefix`, in order.
    std::vector<std::string> Lines(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : host.TraceLines())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    // Names of the target-registry entries that the checks read, in evaluation order.
    std::vector<std::string> Evaluated()
    {
        std::vector<std::string> out;
        // The prefix is 36 characters long, so position 36 is where the entry's name starts. A
        // single character is taken, which is why tests using this helper name their entries with
        // one letter.
        for (const std::string& line : Lines("Value for TargetRegistry property g:")) out.push_back(line.substr(36, 1));
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the host object exists before
    // the manager and outlives it.
    ScratchDir dir;
    StandaloneHost host;
    DiagnosticsManager manager;
    std::shared_ptr<CMSHealth> health;
    std::string path;
    std::unique_ptr<XMLParser> parser;  // the last load's reader
    XML::LoadError error;
};

// One item with a period and one without show both routes to the engine. The 0.5 seconds arrive as
// 500 in the manager's periods, and the trace prints them with the six decimals of %f.
TEST_F(XmlParserTest, HandsItemsOverInDocumentOrderAndNumbersThem)
{
    ASSERT_TRUE(Load(Item("tFirst", "", "period=\"0.5\"") + Item("tSecond", "")));
    EXPECT_EQ((std::vector<std::uint32_t>{500}), Peer::Periods(manager));
    EXPECT_EQ(1u, Peer::EventItemCount(manager));
    EXPECT_EQ(1u, parser->GetSummary().periodicItems);
    EXPECT_EQ(1u, parser->GetSummary().eventItems);
    EXPECT_EQ((std::vector<std::string>{"tFirst", "tSecond"}), Ids());
    EXPECT_EQ((std::vector<std::string>{"Item tFirst added successfully, checking every 0.500000 seconds.",
                                        "Item tSecond added successfully, triggered on start acquisition."}),
              Lines("Item "));
    // An item without rule elements is handed over with no rule, and is healthy.
    EXPECT_EQ((std::vector<bool>{true, true}), Scan());
}

// The disabled item holds an empty action, a rule with nothing in it and a test with an unknown
// logic word, some of which would fail the load if they were read. Success therefore shows that
// neither its attributes nor its children are processed. The second enabled item carries "False",
// which does not disable it.
TEST_F(XmlParserTest, NumberingSkipsDisabledItemsAndRestartsWithEveryLoad)
{
    const std::string items =
        "<item enable=\"false\" sl_error_action=\"\"><rule/><test logic=\"bad\"/></item>" +
        Item("tA", "<rule>" + Check("a") + "</rule>") + Item("tB", "<rule>" + Check("b") + "</rule>", "enable=\"False\"");
    Set("a", true);
    Set("b", false);
    ASSERT_TRUE(Load(items));
    EXPECT_EQ((std::vector<std::string>{"tA", "tB"}), Ids());
    // Item numbers are the records' positions: a report under a wrong number would land on another record.
    EXPECT_EQ((std::vector<bool>{true, false}), Scan());

    // The numbers of the next load start at 1 again, so its reports land on its own records.
    DiagnosticsManager second;
    auto secondHealth = Peer::InstallHealth(second);
    {
        // This local reader hides the fixture's one and is destroyed at the end of the block, so
        // the scan below also shows that the items outlive their reader.
        XMLParser parser(ConfigurationOwnerOf(&second));
        ASSERT_TRUE(parser.Parse(path));
    }
    Peer::CheckOnStateChange(second, ACQ_SCAN_START);
    ASSERT_EQ(2u, secondHealth->Records().size());
    // The entries still hold a=1 and b=0, so a healthy first record and a failed second one mean
    // that each report landed on its own item.
    EXPECT_TRUE(secondHealth->Records()[0].result);
    EXPECT_FALSE(secondHealth->Records()[1].result);
}

// Three items cover the attributes: none given, each given with a recognised value, and near
// misses in case or wording. The blanks around WARN in the second item show that the action word
// is trimmed.
TEST_F(XmlParserTest, ItemAttributesAndDefaults)
{
    ASSERT_TRUE(Load(Item("tDefaults", "") +
                     Item("tAll", "",
                          "auto_repairfn=\"true\" support_menu=\"true\" log=\"true\" log_description=\"Error\" "
                          "led_indicator=\"LED_SYSTEM_FAIL\" sl_error_action=\"PAUSE\" sl_start_error_action=\" WARN \" "
                          "telvo_alarm=\"true\" telvo_alarm_type=\"Service\" make_fluidics_safe=\"true\" "
                          "tv_start_error_action=\"tvStop\"") +
                     Item("tOdd", "",
                          "auto_repairfn=\"True\" log=\"yes\" led_indicator=\"LED_SYSTEM_BLUE\" "
                          "sl_error_action=\"Pause\" telvo_alarm=\"yes\"")));
    const std::vector<HealthRecord> r = health->Records();
    ASSERT_EQ(3u, r.size());

    // The first item sets nothing but its id and repair function, so the values up to the empty
    // start action are the reader's defaults.
    EXPECT_EQ("fixtDefaults", r[0].repairFunction);
    EXPECT_FALSE(r[0].autoRepair);
    EXPECT_FALSE(r[0].supportMenu);
    EXPECT_TRUE(r[0].log);
    EXPECT_EQ("Trevolt", r[0].logDescription);
    EXPECT_EQ(LED_SYSTEM_ERROR, r[0].ledIndicator);
    EXPECT_EQ(SL_SHUTDOWN, r[0].sampleListErrorAction);
    EXPECT_EQ(SL_BLOCK, r[0].sampleListStartErrorAction);
    EXPECT_FALSE(r[0].telvoAlarm);
    EXPECT_EQ("Warning", r[0].telvoAlarmType);
    EXPECT_FALSE(r[0].makeFluidicsSafe);
    EXPECT_EQ("", r[0].tvStartErrorActionId);

    EXPECT_TRUE(r[1].autoRepair);
    EXPECT_TRUE(r[1].supportMenu);
    EXPECT_FALSE(r[1].log);  // the word is "yes"
    EXPECT_EQ("Error", r[1].logDescription);
    EXPECT_EQ(LED_SYSTEM_FAIL, r[1].ledIndicator);
    EXPECT_EQ(SL_PAUSE, r[1].sampleListErrorAction);
    EXPECT_EQ(SL_WARN, r[1].sampleListStartErrorAction);
    EXPECT_TRUE(r[1].telvoAlarm);
    EXPECT_EQ("Service", r[1].telvoAlarmType);
    EXPECT_TRUE(r[1].makeFluidicsSafe);
    EXPECT_EQ("tvStop", r[1].tvStartErrorActionId);

    // "True" and "yes" are not the true word, so both flags stay off, while "yes" is the right
    // word for log.
    EXPECT_FALSE(r[2].autoRepair);
    EXPECT_TRUE(r[2].log);
    EXPECT_EQ(LED_SYSTEM_ERROR, r[2].ledIndicator);
    // An unrecognised action gives SL_NONE and not the default SL_SHUTDOWN, whereas the
    // unrecognised indicator above falls back to its default.
    EXPECT_EQ(SL_NONE, r[2].sampleListErrorAction);
    EXPECT_FALSE(r[2].telvoAlarm);

    const std::vector<std::string> lines = Lines("Adding new item node");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Adding new item node, translation_id:tDefaults, log description:Trevolt, indicator :LED_SYSTEM_ERROR, "
              "sample list action :2, sample list start action :4, repair fn:fixtDefaults, telvo alarm:disabled, "
              "telvo alarm type:Warning, make fluidics safe:disabled",
              lines[0]);
    EXPECT_EQ("Adding new item node, translation_id:tAll, log description:Error, indicator :LED_SYSTEM_FAIL, "
              "sample list action :1, sample list start action :3, repair fn:fixtAll, telvo alarm:enabled, "
              "telvo alarm type:Service, make fluidics safe:enabled",
              lines[1]);
    EXPECT_NE(std::string::npos, lines[2].find("indicator :LED_SYSTEM_ERROR, sample list action :0,"));
}

// The reader stops looking once it has found every attribute an element has; each attribute must still be
// read whether it is the element's only optional one or comes with the usual ones (a period, a log
// description, an indicator), in any order in the tag.
TEST_F(XmlParserTest, EachItemAttributeIsReadWhateverElseTheItemHas)
{
    struct Case {
        const char* attribute;
        // A plain function pointer is enough because the lambdas below capture nothing. Each reads
        // one field and is true only for a value that differs from the default.
        bool (*read)(const HealthRecord&);
    };
    const Case cases[] = {
        {"support_menu=\"true\"", [](const HealthRecord& r) { return r.supportMenu; }},
        {"log=\"no\"", [](const HealthRecord& r) { return !r.log; }},
        {"sl_error_action=\"PAUSE\"", [](const HealthRecord& r) { return r.sampleListErrorAction == SL_PAUSE; }},
        {"sl_start_error_action=\"WARN\"", [](const HealthRecord& r) { return r.sampleListStartErrorAction == SL_WARN; }},
        {"telvo_alarm=\"true\"", [](const HealthRecord& r) { return r.telvoAlarm; }},
        {"telvo_alarm_type=\"Service\"", [](const HealthRecord& r) { return r.telvoAlarmType == "Service"; }},
        {"make_fluidics_safe=\"true\"", [](const HealthRecord& r) { return r.makeFluidicsSafe; }},
        {"auto_repairfn=\"true\"", [](const HealthRecord& r) { return r.autoRepair; }},
        {"tv_start_error_action=\"tvStop\"", [](const HealthRecord& r) { return r.tvStartErrorActionId == "tvStop"; }},
    };
    const std::string usual = "period=\"1\" log_description=\"Error\" led_indicator=\"LED_SYSTEM_FAIL\"";
    const std::string rule = "<rule>" + Check("a") + "</rule>";
    std::string items;
    // Every case makes three items: the attribute without the usual ones, before them and after
    // them. Nine cases give 27 items.
    for (const Case& c : cases)
        items += Item("tAlone", "", c.attribute) + Item("tBefore", rule, std::string(c.attribute) + " " + usual) +
                 Item("tAfter", rule, usual + " " + c.attribute);
    ASSERT_TRUE(Load(items));
    const std::vector<HealthRecord> r = health->Records();
    ASSERT_EQ(3 * std::size(cases), r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Dividing the index by three gives the case and the remainder the variant: record 7
        // belongs to case 2, sl_error_action, as its tBefore item.
        const Case& c = cases[i / 3];
        EXPECT_TRUE(c.read(r[i])) << c.attribute << " in " << r[i].translationId;
        // The first variant has none of the usual attributes, so there is nothing more to compare.
        if (i % 3 == 0) continue;
        EXPECT_EQ("Error", r[i].logDescription) << c.attribute;
        EXPECT_EQ(LED_SYSTEM_FAIL, r[i].ledIndicator) << c.attribute;
    }
    // Two of the three variants have a period, which makes 18 periodic items.
    EXPECT_EQ(2 * std::size(cases), parser->GetSummary().periodicItems);
}

// One faulty element per case: the load fails with the message, traced once, and the error names the
// element and the line of its start tag.
struct ErrorCase {
    // Becomes part of the generated test's name, so it must be unique within its suite and made of
    // letters, digits and underscores.
    const char* label;
    std::string items;  // placed on line 2 of the file
    std::string message;
    const char* element;
};

// Joins the fixture's helpers with the parameter interface; TEST_P and the suites below need both.
class ReaderErrorTest : public XmlParserTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReaderErrorTest, FailsWithItsMessage)
{
    const ErrorCase& c = GetParam();
    EXPECT_FALSE(Load(c.items));
    // The trace adds a full stop of its own, so a message that already ends in one appears with
    // two. Comparing the whole list also shows that the failure is traced once and not repeated.
    EXPECT_EQ((std::vector<std::string>{"Failed to parse xml file " + path + ", error: " + c.message + "."}),
              Lines("Failed"));
    EXPECT_EQ(XML::LoadError::PARSE, error.kind);
    EXPECT_EQ(c.message, error.message);
    EXPECT_EQ(c.element, error.element);
    EXPECT_EQ(2u, error.line);
}

// The text of boost::bad_lexical_cast, which reaches the load error unchanged where a handler does
// not replace it with a message of its own.
const char kBadCast[] = "bad lexical cast: source type value could not be interpreted as target";

std::string InRule(const std::string& body) { return Item("t", "<rule>" + body + "</rule>"); }
// Wraps the test in a complete check, rule and item, so that the test element is the single thing
// that can be refused.
std::string TestElement(const std::string& attributes, const std::string& text)
{
    return InRule("<target_registry_check group=\"g\" name=\"a\"><test " + attributes + ">" + text +
                  "</test></target_registry_check>");
}

// bad_period and nan_period are found when the item ends, because the period is converted there,
// yet the error still names the line of the start tag. The lambda turns each label into the test's
// name.
INSTANTIATE_TEST_SUITE_P(
    Items, ReaderErrorTest,
    ::testing::Values(
        ErrorCase{"no_translation_id", "<item repairfn=\"f\"/>", "Missing translation_id attribute for this item node",
                  "item"},
        ErrorCase{"no_repairfn", "<item translation_id=\"t\"/>", "Missing repairfn attribute for this item node", "item"},
        ErrorCase{"neither_id_reports_translation_id", "<item/>", "Missing translation_id attribute for this item node",
                  "item"},
        // The actions are converted before the required attributes are looked at.
        ErrorCase{"empty_action_before_missing_id", "<item sl_error_action=\"\" repairfn=\"f\"/>", kBadCast, "item"},
        ErrorCase{"two_word_start_action", Item("t", "", "sl_start_error_action=\"WARN BLOCK\""), kBadCast, "item"},
        ErrorCase{"bad_period", Item("t", "", "period=\"30s\""), kBadCast, "item"},
        ErrorCase{"nan_period", Item("t", "", "period=\"nan\""), kBadCast, "item"},
        ErrorCase{"item_in_item", Item("t", Item("u", "")), "Item node inside another item node; items do not nest",
                  "item"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// An empty list item and a broken escape fail the load, while an unknown mode word does not and is
// covered further down. The escape messages come from the list splitter and are passed on as they
// are. The faulty rules are nested in a sound one, apart from the first, which has no item.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderErrorTest,
    ::testing::Values(ErrorCase{"rule_outside_item", "<rule>" + Check("a") + "</rule>", "No item object to add rule to",
                                "rule"},
                      ErrorCase{"bad_allowed_failures", InRule("<rule allowed_failures=\"-x\"/>"), kBadCast, "rule"},
                      ErrorCase{"empty_ion_mode_item", InRule("<rule ion_modes=\"ES_MODE,,APPI_MODE\"/>"), kBadCast,
                                "rule"},
                      ErrorCase{"bad_escape_in_ion_modes", InRule("<rule ion_modes=\"ES\\q\"/>"),
                                "unknown escape sequence", "rule"},
                      ErrorCase{"trailing_escape_in_dual_modes", InRule("<rule dual_ion_modes=\"DUAL_APPI\\\"/>"),
                                "cannot end with escape", "rule"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// A check element with several attributes missing reports the first one its handler asks for, so
// each case supplies the attributes before the one under test. The last two cases concern place
// instead: a check with no rule, and a test with no check before it.
INSTANTIATE_TEST_SUITE_P(
    Checks, ReaderErrorTest,
    ::testing::Values(
        ErrorCase{"registry_parentkey", InRule("<registry_check/>"), "No parentkey specified in registry_check node",
                  "registry_check"},
        ErrorCase{"registry_key_before_name", InRule("<registry_check parentkey=\"HKEY_CURRENT_USER\"/>"),
                  "No key specified in registry_check node", "registry_check"},
        ErrorCase{"registry_name", InRule("<registry_check parentkey=\"HKEY_CURRENT_USER\" key=\"K\"/>"),
                  "No name specified in registry_check node", "registry_check"},
        ErrorCase{"target_group", InRule("<target_registry_check name=\"n\"/>"),
                  "No group specified in target_registry_check node", "target_registry_check"},
        ErrorCase{"target_name", InRule("<target_registry_check group=\"g\"/>"),
                  "No name specified in target_registry_check node", "target_registry_check"},
        ErrorCase{"resource_type", InRule("<resource_check path=\"/\"/>"),
                  "No resource type specified in resource_check node", "resource_check"},
        ErrorCase{"resource_path", InRule("<resource_check type=\"FREESPACE\"/>"),
                  "No resource path specified in resource_check node", "resource_check"},
        ErrorCase{"rio_id", InRule("<rio_check readback_id=\"R\"/>"), "No rio id specified in rio_check node",
                  "rio_check"},
        ErrorCase{"file_type", InRule("<file_check option=\"Pos\"/>"), "No type specified in file_check node",
                  "file_check"},
        ErrorCase{"check_outside_rule", Item("t", "<rio_check id=\"P\"/>"), "No rule object to add rio_check to",
                  "rio_check"},
        ErrorCase{"test_before_any_check", Item("t", "<rule><test>1</test></rule>"), "No check object to add test to",
                  "test"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// The words are case sensitive, so "EQ" is unknown. An unknown word gives the reader's message
// while an empty one gives the cast's. A bit test needs two numbers, from the attribute and the
// text, and both failures share one message. The text for range_bad_escape ends in a single
// backslash after C++ unescaping.
INSTANTIATE_TEST_SUITE_P(
    Tests, ReaderErrorTest,
    ::testing::Values(
        ErrorCase{"logic_word", TestElement("logic=\"EQ\"", "1"), "Logic not recognised in test node.", "test"},
        ErrorCase{"logic_before_type", TestElement("logic=\"x\" type=\"y\"", "1"), "Logic not recognised in test node.",
                  "test"},
        ErrorCase{"empty_logic", TestElement("logic=\"\"", "1"), kBadCast, "test"},
        ErrorCase{"type_word", TestElement("type=\"existence\"", ""), "Type not recognised in test node.", "test"},
        ErrorCase{"no_bit", TestElement("type=\"bit\"", "1"), "No bit specified for bit test.", "test"},
        ErrorCase{"bit_not_a_number", TestElement("type=\"bit\" bit=\"x\"", "1"),
                  "Bit value extraction failed in test node.", "test"},
        ErrorCase{"bit_value_not_a_number", TestElement("type=\"bit\" bit=\"3\"", "on"),
                  "Bit value extraction failed in test node.", "test"},
        ErrorCase{"bit_too_high", TestElement("type=\"bit\" bit=\"32\"", "1"), "Only bits 0-31 can be tested.", "test"},
        ErrorCase{"bit_logic", TestElement("type=\"bit\" bit=\"3\" logic=\"ge\"", "1"),
                  "Equals logic only supported for bit tests", "test"},
        ErrorCase{"numeric_value", TestElement("", "abc"), "Value extraction failed in test node.", "test"},
        ErrorCase{"infinite_threshold", TestElement("logic=\"le\"", "inf"), "Value extraction failed in test node.",
                  "test"},
        ErrorCase{"delta_value", TestElement("type=\"delta_time\" logic=\"le\"", ""),
                  "Value extraction failed in test node.", "test"},
        ErrorCase{"range_single_number", TestElement("logic=\"range\"", "5"), "Range extraction failed in test node.",
                  "test"},
        ErrorCase{"range_bad_item", TestElement("type=\"delta_time\" logic=\"range\"", "1,x"),
                  "Range extraction failed in test node.", "test"},
        ErrorCase{"range_bad_escape", TestElement("logic=\"range\"", "1,2\\"), "cannot end with escape", "test"},
        ErrorCase{"string_range", TestElement("type=\"string\" logic=\"range\"", "a,b"),
                  "Range logic not supported for string tests", "test"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// The item inside is sound, so an empty table shows that the root's name is checked before any
// element is acted on.
TEST_F(XmlParserTest, RootMismatchBuildsNothing)
{
    EXPECT_FALSE(LoadFile("<config>" + Item("t", "") + "</config>"));
    EXPECT_TRUE(health->Records().empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to parse xml file " + path +
                                        ", error: Root node mismatch: xml root node name:config, required root "
                                        "node name:vantrel."}),
              Lines("Failed"));
}

// The first item is complete and comes before the fault, yet it is not built: the file has to be
// well formed as a whole before the first handler runs. The error kind is NOT_LOADED, and the
// trace line has no message part.
TEST_F(XmlParserTest, NotWellFormedFileBuildsNothing)
{
    EXPECT_FALSE(LoadFile("<vantrel>" + Item("t", "") + "<item>"));
    EXPECT_TRUE(health->Records().empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to load xml file " + path}), Lines("Failed"));
    EXPECT_EQ(XML::LoadError::NOT_LOADED, error.kind);
}

// The second item's first test is registered under its title before the next test fails on its
// logic word. The item is then dropped because its end is never reached, but the titled test stays
// with the manager.
TEST_F(XmlParserTest, FailedLoadKeepsWhatWasHandedOverAndDropsTheOpenItem)
{
    EXPECT_FALSE(Load(Item("tDone", "<rule>" + Check("a") + "</rule>") +
                      Item("tOpen", "<rule><target_registry_check group=\"g\" name=\"b\">"
                                    "<test configurable=\"yes\" title=\"kept\">1</test></target_registry_check>"
                                    "<test logic=\"x\"/></rule>")));
    EXPECT_EQ((std::vector<std::string>{"tDone"}), Ids());
    EXPECT_NO_THROW(manager.DescribeConfigurableTest("kept"));
}

TEST_F(XmlParserTest, NestedRulesKeepDocumentOrder)
{
    // Sub-rules are applied first, then the rule's own checks: a, c, then b.
    ASSERT_TRUE(Load(Item("t", "<rule><rule>" + Check("a") + "</rule>" + Check("b") + "<rule>" + Check("c") +
                                   "</rule></rule>")));
    Set("a", true);
    Set("b", true);
    Set("c", true);
    // Clears the load's own lines, so Evaluated lists just what the scan reads.
    host.ClearTraceLines();
    EXPECT_EQ((std::vector<bool>{true}), Scan());
    EXPECT_EQ((std::vector<std::string>{"a", "c", "b"}), Evaluated());
    // Entry c sits in the second nested rule, so its failure has to travel up through the outer
    // rule, which is AND by default.
    Set("c", false);
    EXPECT_EQ((std::vector<bool>{false}), Scan());
}

// Each top-level rule is set on the item when it ends, and the second replaces the first. Entry a
// is made to fail and is not even read, so the first rule is gone and not merely outvoted.
TEST_F(XmlParserTest, LastTopLevelRuleIsTheItemsRule)
{
    ASSERT_TRUE(Load(Item("t", "<rule>" + Check("a") + "</rule><rule>" + Check("b") + "</rule>")));
    Set("a", false);
    Set("b", true);
    host.ClearTraceLines();
    EXPECT_EQ((std::vector<bool>{true}), Scan());
    EXPECT_EQ((std::vector<std::string>{"b"}), Evaluated());
}

TEST_F(XmlParserTest, RuleLogicWordsAndTheirTraceLines)
{
    // OR over a failing and a passing check passes; "Or" is AND and fails; NOT of a passing check fails.
    ASSERT_TRUE(Load(Item("tOr", "<rule logic=\"OR\">" + Check("a") + Check("b") + "</rule>") +
                     Item("tCapitalOr", "<rule logic=\"Or\">" + Check("a") + Check("b") + "</rule>") +
                     Item("tNot", "<rule logic=\"not\">" + Check("b") + "</rule>") +
                     Item("tDefault", "<rule allowed_failures=\" 2 \">" + Check("b") + "</rule>")));
    EXPECT_EQ((std::vector<std::string>{"Adding new rule node, logic: OR, allowed failures: 0",
                                        "Adding new rule node, logic: Or, allowed failures: 0",
                                        "Adding new rule node, logic: not, allowed failures: 0",
                                        "Adding new rule node, logic: AND, allowed failures: 2"}),
              Lines("Adding new rule node"));
    Set("a", false);
    Set("b", true);
    // With a failing and b passing: OR passes, "Or" works as AND and fails, NOT of the passing b
    // fails, and the rule with default logic over b passes. The blanks around the 2 in its
    // allowed_failures are accepted.
    EXPECT_EQ((std::vector<bool>{true, false, false, true}), Scan());
}

// With two allowed failures the first two failing scans still count as healthy and the third does
// not. The rule keeps its count between scans, so the three calls depend on their order.
TEST_F(XmlParserTest, AllowedFailuresAreTolerated)
{
    ASSERT_TRUE(Load(Item("t", "<rule allowed_failures=\"2\">" + Check("a") + "</rule>")));
    Set("a", false);
    EXPECT_TRUE(Scan().at(0));
    EXPECT_TRUE(Scan().at(0));
    EXPECT_FALSE(Scan().at(0));
}

// The four rules differ in what restricts them: two known words, unknown words alone, a dual mode,
// and an empty list. The second and fourth end up unrestricted, so their failing check shows in
// every scan.
TEST_F(XmlParserTest, IonModeListsRestrictTheRuleWhenAWordIsRecognised)
{
    // Each rule holds a failing check: it fails where it applies and passes where it does not.
    ASSERT_TRUE(Load(Item("tListed", "<rule ion_modes=\"ES_MODE, APPI_MODE\">" + Check("a") + "</rule>") +
                     Item("tUnknownOnly", "<rule ion_modes=\"ESI_MODE,es_mode\">" + Check("a") + "</rule>") +
                     Item("tDualOnly", "<rule dual_ion_modes=\"DUAL_APPI\">" + Check("a") + "</rule>") +
                     Item("tEmpty", "<rule ion_modes=\"\">" + Check("a") + "</rule>")));
    Set("a", false);
    host.SetMultipleIonMode(NO_DUAL_MODE);
    host.SetIonMode(APPI_MODE);
    // In APPI_MODE the listed rule applies and fails. The dual rule does not apply without a dual
    // mode, and so passes.
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), Scan());
    host.SetIonMode(APCI_MODE);
    // APCI_MODE is not in the list, so the first rule stops applying and its item turns healthy.
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), Scan());
    host.SetMultipleIonMode(DUAL_APPI);
    // The dual mode now matches the third rule, which fails; the first is still judged by the
    // single ion mode and stays healthy.
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), Scan());
}

TEST_F(XmlParserTest, TestAttachesToTheCheckOpenedLast)
{
    Set("a", true);
    Set("b", false);
    // The test follows its check instead of lying in it; the second test of "b" replaces its first.
    ASSERT_TRUE(Load(Item("tAfter", "<rule><target_registry_check group=\"g\" name=\"a\"/>"
                                     "<test type=\"string\">1</test></rule>") +
                     Item("tTwice", "<rule><target_registry_check group=\"g\" name=\"b\">"
                                    "<test type=\"string\" configurable=\"yes\" title=\"one\">1</test>"
                                    "<test type=\"string\" configurable=\"yes\" title=\"two\">0</test>"
                                    "</target_registry_check></rule>")));
    // Entry b holds "0". The first test of that check expects "1" and would fail, so a pass means
    // the second test is the one in force.
    EXPECT_EQ((std::vector<bool>{true, true}), Scan());
    EXPECT_NO_THROW(manager.DescribeConfigurableTest("one"));
    // Replacing a check's test does not withdraw the title of the earlier one, so both remain
    // known to the manager.
    EXPECT_NO_THROW(manager.DescribeConfigurableTest("two"));
}

// Four checks carry a test each: two under the same title, one marked "true" instead of "yes", and
// one without a title. Only the shared title counts, and it counts once.
TEST_F(XmlParserTest, ConfigurableTestsNeedYesAndATitle)
{
    const std::string check = "<target_registry_check group=\"g\" name=\"a\">";
    ASSERT_TRUE(Load(InRule(check + "<test configurable=\"yes\" title=\"limit\" logic=\"le\">10</test>" +
                            "</target_registry_check>" + check +
                            "<test configurable=\"yes\" title=\"limit\" logic=\"ge\">20</test>" +
                            "</target_registry_check>" + check + "<test configurable=\"true\" title=\"no\">1</test>" +
                            "</target_registry_check>" + check + "<test configurable=\"yes\">1</test>" +
                            "</target_registry_check>")));
    EXPECT_EQ(1u, parser->GetSummary().configurableTests);
    // The later test with the same title replaced the earlier one.
    const std::vector<std::string> tests = Lines("Adding new test, logic: ");
    // All four tests are traced, which shows that the unregistered ones are still built. They come
    // in document order, so index 1 is the later of the two under the title "limit".
    ASSERT_EQ(4u, tests.size());
    EXPECT_EQ(tests[1], "Adding new test, logic: " + manager.DescribeConfigurableTest("limit"));
    EXPECT_NE(tests[0], tests[1]);
    EXPECT_THROW(manager.DescribeConfigurableTest("no"), std::runtime_error);
}

TEST_F(XmlParserTest, TestValuesByTypeAndLogic)
{
    // Each item: one check of entry "v" under one test; the value decides.
    ASSERT_TRUE(Load(InRule("<target_registry_check group=\"g\" name=\"v\"><test logic=\"range\">1, 5, 100</test>"
                            "</target_registry_check>") +
                     InRule("<target_registry_check group=\"g\" name=\"v\"><test logic=\"ge\"> 3 </test>"
                            "</target_registry_check>") +
                     InRule("<target_registry_check group=\"g\" name=\"v\"><test type=\"string\">\n   3\n </test>"
                            "</target_registry_check>") +
                     InRule("<target_registry_check group=\"g\" name=\"v\"><test type=\"bit\" bit=\"1\">1</test>"
                            "</target_registry_check>")));
    host.SetTargetEntry("g:v", "3");
    // 3 lies in [1, 5] (the third number is not looked at); 3 >= 3; the string text is trimmed to "3";
    // bit 1 of 3 is set.
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), Scan());
    host.SetTargetEntry("g:v", "50");  // bit 1 of 50 is set too
    // 50 lies outside 1 to 5, is at least 3, is not the text "3", and is 110010 in binary, where
    // bit 1 is set.
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), Scan());
}

TEST_F(XmlParserTest, ChecksShareATestOnlyWhenTheirTestsJudgeAlike)
{
    // Tests alike in all but one of type, logic and numbers, and repeats of some: a shared test that
    // should not be would judge with another's logic or numbers. Each item: one check of entry "v".
    const std::vector<std::string> tests = {
        "logic=\"le\">5",           "logic=\"ge\">5",           "logic=\"eq\">5",
        "logic=\"range\">5, 9",     "logic=\"range\">1, 4",     "logic=\"ge\">6",
        "logic=\"le\">4",           "type=\"bit\" bit=\"0\">1", "type=\"bit\" bit=\"1\">1",
        "type=\"bit\" bit=\"0\">0", "type=\"delta_time\" logic=\"le\">5", "logic=\"le\">5",
        "type=\"bit\" bit=\"1\">1", "logic=\"range\">5, 9"};
    // The last three tests repeat the first, ninth and fourth, so their expected results below
    // must match those positions.
    std::string items;
    for (const std::string& t : tests)
        items += InRule("<target_registry_check group=\"g\" name=\"v\"><test " + t +
                        "</test></target_registry_check>");
    ASSERT_TRUE(Load(items));
    host.SetTargetEntry("g:v", "5");  // 101 in bits; not a date
    // For 5 the limits at 5 and the range 5 to 9 pass, while 1 to 4, at least 6 and at most 4
    // fail. Bit 0 is set and bit 1 is not, so of the three different bit tests only the one
    // expecting bit 0 to be 1 passes.
    EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false, false, true, false, false, false, true, false,
                                 true}),
              Scan());
    host.SetTargetEntry("g:v", "6");  // 110
    // For 6 the two bits swap: bit 1 is set and bit 0 is clear. At least 6 now passes and at most
    // 5 fails, which would show up if either had been given the other's test.
    EXPECT_EQ((std::vector<bool>{false, true, false, true, false, true, false, false, true, true, false, false, true,
                                 true}),
              Scan());
}

// The checks carry no tests, which the reader accepts. The four rio checks go from a bare id to
// every optional attribute, and each line lists just the attributes its element has. P3 shows the
// fallbacks: "abc" becomes a settle time of 0, and "yes" is not the true word.
TEST_F(XmlParserTest, CheckTraceLines)
{
    ASSERT_TRUE(Load(InRule(
        "<registry_check parentkey=\"HKEY_LOCAL_MACHINE\" key=\"SOFTWARE\\Brevant\" name=\"Value\"/>"
        "<target_registry_check group=\"grp\" name=\"entry\"/>"
        "<resource_check type=\"FREESPACE\" path=\"D:\\Data\"/>"
        "<file_check type=\"SAMPLE_TUNE\" option=\"Pos\" check_expiry=\"true\"/>"
        "<rio_check id=\"P1\"/>"
        "<rio_check id=\"P2\" active_with_gas=\"true\"/>"
        "<rio_check id=\"P3\" readback_id=\"R3\" settle_time=\"abc\" active_before_settle=\"yes\" "
        "active_with_gas=\"true\" readback_comparison=\"relative\"/>"
        "<rio_check id=\"P4\" settle_time=\" 12 \" readback_comparison=\"absolute\"/>")));
    EXPECT_EQ((std::vector<std::string>{
                  "Adding new registry check, property: HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Value",
                  "Adding new target registry check, property: grp:entry",
                  "Adding new resource check, type: FREESPACE, path: D:\\Data:",
                  "Adding new file check, type: SAMPLE_TUNE",
                  "Adding new rio check, property: P1",
                  "Adding new rio check, property: P2 active_with_gas: Yes",
                  "Adding new rio check, property: P3 readback property: R3 settletime: 0 active_before_settle: No "
                  "active_with_gas: Yes absolute comparison: No",
                  "Adding new rio check, property: P4 settletime: 12 absolute comparison: Yes",
              }),
              CheckLines());
}

// Keeps the guide's first XML block loadable. The block is used whole, including its own root
// element, which is why LoadFile is called and not Load.
TEST_F(XmlParserTest, TheGuidesFirstExampleLoads)
{
    std::ifstream guide(std::string(VANTREL_SOURCE_DIR) + "/docs/configuration.md");
    const std::string text((std::istreambuf_iterator<char>(guide)), std::istreambuf_iterator<char>());
    const std::string::size_type begin = text.find("```xml\n");
    ASSERT_NE(std::string::npos, begin);
    const std::string::size_type end = text.find("```", begin + 7);
    // The opening fence with its line break is 7 characters long. With the fence at 100 and the
    // closing one at 250, the text is the 143 characters from 107 on. A failure prints the place
    // in the file.
    ASSERT_TRUE(LoadFile(text.substr(begin + 7, end - begin - 7))) << error.Describe(path);
    EXPECT_EQ((std::vector<std::string>{"tLowDiskSpace", "tSourceNotReady"}), Ids());
}

// The word tables' list of elements and attributes (config/config_words.h) is what the command's lint
// knows the format by: every element in it is one the reader acts on, and every converted attribute of
// an item or a rule in it is one the reader converts.
TEST_F(XmlParserTest, ReaderActsOnEveryElementAndConvertsEveryConvertedAttributeOfTheTables)
{
    for (const ConfigElementSpec& element : ConfigElements()) {
        const std::string name = element.name;
        // The root is skipped because it is compared by name and has no handler; inside itself it
        // would not be acted on.
        if (name == kConfigurationRootName) continue;
        // Out of place or without what it needs, each is refused; an unknown name is not acted on.
        EXPECT_FALSE(Load("<" + name + "/>")) << name;
        // The same name with an x added is unknown and loads without error, so the refusal above
        // comes from the element's handler and not from the form of the file.
        EXPECT_TRUE(Load("<" + name + "x/>")) << name;
        if (name != "item" && name != "rule") continue;
        for (const ConfigAttributeSpec& a : element.attributes) {
            // These are the kinds whose conversion throws on unusable text. The other kinds are
            // passed over because a blank in them need not be an error.
            const bool converted = a.kind == ConfigValueKind::SECONDS || a.kind == ConfigValueKind::UNSIGNED ||
                                   a.kind == ConfigValueKind::SAMPLE_LIST_ACTION ||
                                   a.kind == ConfigValueKind::ION_MODE_LIST ||
                                   a.kind == ConfigValueKind::DUAL_ION_MODE_LIST;
            if (!converted) continue;
            // A blank rather than an empty value, because an empty ion mode list is accepted; a
            // single blank fails for each of these kinds.
            const std::string blank = std::string(a.name) + "=\" \"";
            const std::string doc = name == "item" ? Item("tA", "", blank) : Item("tA", "<rule " + blank + "/>");
            EXPECT_FALSE(Load(doc)) << name << " " << a.name;
            // Comparing the message makes sure that the conversion refused the element, and not
            // some other rule such as a missing attribute.
            EXPECT_EQ("bad lexical cast: source type value could not be interpreted as target", error.message) << a.name;
        }
    }
}

}  // namespace
}  // namespace VTL
