/*
 * Runs the XML loader on small files written to a scratch directory and compares what comes back
 * with literal expectations. Handlers registered before Load turn the walk into a list of strings,
 * so one vector comparison checks order, names, text and attributes together. Failures are checked
 * through Load's result, the captured trace lines and LastError, and an empty event list shows
 * that no handler ran. The parameterized suites push tables of refused files and of encodings
 * through the same fixture helper, which writes the file, registers the recorder and loads.
 */
#include "config/xml_document.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <gtest/gtest.h>

#include "config/testing/config_test_support.h"
#include "platform/env.h"
#include "platform/testing/system.h"

namespace {

using VTL::testing::ScratchDir;
using VTL::testing::TraceCapture;

// Iterating goes through the map's sorted view, so the result is in name order whatever the file's
// order: x="1" b="2" gives "b=2,x=1". An element without attributes gives an empty string.
std::string Attrs(const XML::AttributeMap& attributes)
{
    std::string out;
    // The comma depends on whether anything has been written yet, so the first pair gets none. The
    // views are copied into strings here because they are valid only during the handler call.
    for (const auto& a : attributes) out += std::string(out.empty() ? "" : ",") + std::string(a.first) + "=" + std::string(a.second);
    return out;
}

// Records every handler call as "start|end name [text] {attributes}".
class Recorder {
public:
    // Sets both handlers for every name, replacing any the test set earlier for that name. A test
    // that wants its own handler must therefore set it after this call or leave the name out of
    // the list. The handlers keep a plain pointer to this recorder, which must still exist when
    // Load runs.
    void Register(XML::Document& doc, const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            // On takes its text as a string, so the call converts the NodeText and makes the text
            // of every recorded element. The bound label is a pointer to a literal, which lives as
            // long as the program.
            doc.SetStartHandler(name, boost::bind(&Recorder::On, this, "start", boost::placeholders::_1,
                                                  boost::placeholders::_2, boost::placeholders::_3));
            doc.SetEndHandler(name, boost::bind(&Recorder::On, this, "end", boost::placeholders::_1,
                                                boost::placeholders::_2, boost::placeholders::_3));
        }
    }
    void On(const char* what, const std::string& name, const std::string& text, const XML::AttributeMap& attributes)
    {
        // Brackets and braces surround the text and attributes even when empty, so an empty
        // element shows as "start b [] {}" and white space left at either end of the text would be
        // visible.
        events.push_back(std::string(what) + " " + name + " [" + text + "] {" + Attrs(attributes) + "}");
    }
    // Grows across loads, since nothing here clears it. A test that loads twice and looks at the
    // first event has to clear it in between.
    std::vector<std::string> events;
};

// Gives every test its own directory, trace capture, document and recorder, so neither handlers
// nor events carry over from one test to the next.
class XmlDocumentTest : public ::testing::Test {
protected:
    // With 2 as the second argument the failure lines of Load are captured;
    // TraceLinesRespectTheGlobalLevel uses 1 there and sees none.
    XmlDocumentTest() : trace(3, 2) {}

    // Loads `contents` with handlers for `names` recorded; returns Load's result.
    bool LoadText(const std::string& contents, const std::vector<std::string>& names, const std::string& root = "")
    {
        // The path is kept in the fixture because the expected trace lines contain it.
        path = dir.Write("config.xml", contents);
        // Registration has to come before Load, which runs the whole walk before it returns.
        // Handlers the test set for names outside the list stay in force.
        recorder.Register(doc, names);
        return doc.Load(path, root);
    }

    ScratchDir dir;
    TraceCapture trace;
    XML::Document doc;
    Recorder recorder;
    std::string path;
};

// The text of <a> shows the joining rule. The comment contributes nothing, but the spaces on both
// sides of it remain, hence two spaces between "one" and "two". The line break's four spaces and
// the CDATA's leading one make five before "<three>", while the CDATA's trailing space is trimmed
// with the rest of the end. The comment node's own text keeps its outer spaces. <unknown> has no
// handler, yet its child <b> is still visited.
TEST_F(XmlDocumentTest, WalksDepthFirstAndPassesTheSameValuesToStartAndEnd)
{
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<root>\n"
        "  <a x=\"1\" b=\"2\">\n"
        "    one <!-- no text --> <unknown><b>two</b></unknown>\n"
        "    <![CDATA[ <three> ]]>\n"
        "  </a>\n"
        "  <b/>\n"
        "</root>\n";
    ASSERT_TRUE(LoadText(xml, {"a", "b", "#comment"}));
    const std::vector<std::string> expected = {
        "start a [one  two\n     <three>] {b=2,x=1}",
        "start #comment [ no text ] {}",
        "end #comment [ no text ] {}",
        "start b [two] {}",
        "end b [two] {}",
        "end a [one  two\n     <three>] {b=2,x=1}",
        "start b [] {}",
        "end b [] {}",
    };
    EXPECT_EQ(expected, recorder.events);
    EXPECT_TRUE(trace.Lines().empty());
}

// An element's attributes are found by name and iterated in name order however many it has (a handful
// are held in the map itself, more beside it), whatever their values: empty, long, repeated elsewhere,
// with references expanded.
TEST_F(XmlDocumentTest, AttributesAreFoundByNameWhateverTheirNumber)
{
    const std::string longValue(40, 'v');
    // The first element has three attributes and the second ten, one group below and one above the
    // eight that AttributeMap holds in itself, so both ways of storing them are exercised.
    const std::string xml = "<root><a j=\"\" b=\"" + longValue + "\" x=\"1\"/>"
                            "<a a0=\"0\" a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"&amp;&#x41;\" x=\"1\"/></root>";
    std::vector<std::string> found;
    // Attrs iterates the map before Find is called, so the lookups also run on a map whose sorted
    // view has already been made.
    doc.SetStartHandler("a", [&](const std::string&, const XML::NodeText&, const XML::AttributeMap& attributes) {
        std::string line = Attrs(attributes) + " |";
        for (const char* name : {"a0", "a8", "b", "j", "x", "y", ""}) {
            const std::string_view* value = attributes.Find(name);
            // Find returns a null pointer for an absent name, which must not be dereferenced. The
            // two outcomes print differently: an empty value gives "j=", a missing attribute "j?".
            line += " " + std::string(name) + (value ? "=" + std::string(*value) : "?");
        }
        found.push_back(line);
    });
    // The name list is empty so that the recorder does not replace the handler just set for "a".
    ASSERT_TRUE(LoadText(xml, {}));
    const std::vector<std::string> expected = {
        "b=" + longValue + ",j=,x=1 | a0? a8? b=" + longValue + " j= x=1 y? ?",
        "a0=0,a1=1,a2=2,a3=3,a4=4,a5=5,a6=6,a7=7,a8=&A,x=1 | a0=0 a8=&A b? j? x=1 y? ?",
    };
    EXPECT_EQ(expected, found);
}

// A processing instruction is dispatched under its target, "pi", with its data as the text. <r>
// itself has no handler and leaves no event, though its children are visited.
TEST_F(XmlDocumentTest, VisitsTextAndCdataNodesUnderTheirNames)
{
    ASSERT_TRUE(LoadText("<r>x<![CDATA[y]]><?pi data?></r>", {"#text", "#cdata-section", "pi"}));
    const std::vector<std::string> expected = {
        "start #text [x] {}", "end #text [x] {}", "start #cdata-section [y] {}",
        "end #cdata-section [y] {}", "start pi [data] {}", "end pi [data] {}",
    };
    EXPECT_EQ(expected, recorder.events);
}

// A handler may register handlers; the walk uses them from then on, also for an end and for text.
TEST_F(XmlDocumentTest, HandlersSetDuringTheWalkTakeEffectAtOnce)
{
    path = dir.Write("c.xml", "<r>x<a>y</a>z</r>");
    std::vector<std::string> events;
    // Builds a handler that carries its own label and appends to the shared list. The handler for
    // "a" refers to this helper by reference, so it has to live until Load returns.
    auto note = [&events](const char* what) {
        return [&events, what](const std::string& name, const std::string& text, const XML::AttributeMap&) {
            events.push_back(std::string(what) + " " + name + " [" + text + "]");
        };
    };
    doc.SetStartHandler("#text", note("text"));
    // By the time this runs, "#text" has already been dispatched once for "x", so a remembered
    // lookup would still lead to the old handler. The replacement must show for "y" and "z", and
    // the end handler set during the element's own start must run for that same element.
    doc.SetStartHandler("a", [&](const std::string&, const std::string&, const XML::AttributeMap&) {
        events.push_back("start a");
        doc.SetEndHandler("a", note("end"));
        doc.SetStartHandler("#text", note("later text"));
    });
    ASSERT_TRUE(doc.Load(path, "r"));
    EXPECT_EQ((std::vector<std::string>{"text #text [x]", "start a", "later text #text [y]", "end a [y]",
                                        "later text #text [z]"}),
              events);
}

TEST_F(XmlDocumentTest, IgnoreNodeSkipsChildrenAndEndButNotSiblings)
{
    path = dir.Write("c.xml", "<r><skip><a/></skip><a/></r>");
    recorder.Register(doc, {"a", "skip"});
    // Set after Register, so it replaces the recorder's start handler for "skip" while the
    // recorder's end handler stays. An "end skip" event would therefore appear if the walk still
    // called it. Only one pair of events for "a" is expected, from the sibling and not from the
    // child.
    doc.SetStartHandler("skip", [](const std::string&, const std::string&, const XML::AttributeMap&) {
        throw XML::IgnoreNodeException();
    });
    ASSERT_TRUE(doc.Load(path, "r"));
    EXPECT_EQ((std::vector<std::string>{"start a [] {}", "end a [] {}"}), recorder.events);
}

TEST_F(XmlDocumentTest, HandlerExceptionStopsTheWalkAndReportsTheElement)
{
    path = dir.Write("c.xml", "<r>\n  <a/>\n    <bad/>\n  <a/>\n</r>");
    recorder.Register(doc, {"a"});
    doc.SetStartHandler("bad", [](const std::string&, const std::string&, const XML::AttributeMap&) {
        throw XML::NodeException("bad element");
    });
    EXPECT_FALSE(doc.Load(path, "r"));
    EXPECT_EQ((std::vector<std::string>{"start a [] {}", "end a [] {}"}), recorder.events);
    EXPECT_EQ((std::vector<std::string>{"Failed to parse xml file " + path + ", error: bad element."}), trace.Lines());
    const XML::LoadError& error = doc.LastError();
    EXPECT_EQ(XML::LoadError::PARSE, error.kind);
    EXPECT_EQ("bad element", error.message);
    EXPECT_EQ("bad", error.element);
    EXPECT_EQ(3u, error.line);
    EXPECT_EQ(5u, error.column);
    EXPECT_EQ(path + ":3:5: element <bad>: bad element", error.Describe(path));
}

TEST_F(XmlDocumentTest, ExceptionNotDerivedFromStdExceptionIsUnknownError)
{
    path = dir.Write("c.xml", "<r><a/></r>");
    // An int has no message to report, so the trace has fixed wording. The element is still known,
    // because it does not come from the exception.
    doc.SetEndHandler("a", [](const std::string&, const std::string&, const XML::AttributeMap&) { throw 42; });
    EXPECT_FALSE(doc.Load(path, ""));
    EXPECT_EQ((std::vector<std::string>{"Failed to parse xml file " + path + ", Unknown error."}), trace.Lines());
    EXPECT_EQ("a", doc.LastError().element);
}

// The root's own name has a handler too, so the empty event list shows that the check comes before
// the root is dispatched. The trace says "parse" and not "load", since the file itself was
// well-formed.
TEST_F(XmlDocumentTest, RootMismatchFailsBeforeAnyHandler)
{
    EXPECT_FALSE(LoadText("<other><a/></other>", {"a", "other"}, "vantrel"));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to parse xml file " + path +
                                        ", error: Root node mismatch: xml root node name:other, required root "
                                        "node name:vantrel."}),
              trace.Lines());
    EXPECT_EQ("other", doc.LastError().element);
    EXPECT_EQ(1u, doc.LastError().line);
}

TEST_F(XmlDocumentTest, RootNamesCompareExactly)
{
    // The two names differ only in the case of the first letter, so the comparison has to be
    // case-sensitive for this to fail.
    EXPECT_FALSE(LoadText("<Vantrel/>", {}, "vantrel"));
}

TEST_F(XmlDocumentTest, MissingFileIsNotLoaded)
{
    recorder.Register(doc, {"a"});
    const std::string missing = dir.Path() + "/missing.xml";
    EXPECT_FALSE(doc.Load(missing, "r"));
    EXPECT_EQ((std::vector<std::string>{"Failed to load xml file " + missing}), trace.Lines());
    EXPECT_EQ(XML::LoadError::NOT_LOADED, doc.LastError().kind);
    EXPECT_EQ(0u, doc.LastError().line);
    EXPECT_EQ(missing + ": the file cannot be read: No such file or directory", doc.LastError().Describe(missing));
}

// Paths that are no regular file, or too large a one, are refused at once with their reason: a FIFO
// without a writer must not block the load (it would forever).
TEST_F(XmlDocumentTest, WhatIsNoRegularFileOrTooLargeIsRefusedWithoutBlocking)
{
    if (VTL::testing::SystemIsWindows()) GTEST_SKIP() << "FIFOs and /dev/zero are POSIX's";
    const std::string fifo = dir.Path() + "/fifo.xml";
    ASSERT_TRUE(VTL::testing::MakeFifo(fifo));
    const std::string large = dir.Write("large.xml", "<r/>");
    // The file starts as the valid document <r/> and is one byte over the limit, so its size is
    // what gets it refused.
    std::filesystem::resize_file(large, VTL::platform::kMaxReadFileBytes + 1);  // sparse
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {fifo, "it is not a regular file (a FIFO, device or socket)"},
        {"/dev/zero", "it is not a regular file (a FIFO, device or socket)"},
        {dir.Path(), "it is a directory, not a file"},
        {large, "the file is larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        // Each load runs on a thread of its own so that one that blocks can be noticed. The
        // Document is local to that thread, and the message is returned as a copy because the
        // Document is gone when the result is read.
        auto load = std::async(std::launch::async, [&] {
            XML::Document d;
            const bool loaded = d.Load(c.path, "r");
            return std::make_pair(loaded, d.LastError().message);
        });
        // Thirty seconds is only the bound for calling a load stuck. The thread must still finish
        // before the iteration ends, because it refers to this case and the future's destructor
        // would wait for it, so the FIFO is released first and then waited for. The loop then goes
        // on to the remaining cases.
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            VTL::testing::ReleaseFifoReaders(c.path);
            load.wait();
            ADD_FAILURE() << c.path << " blocked the load";
            continue;
        }
        const auto result = load.get();
        EXPECT_FALSE(result.first) << c.path;
        EXPECT_EQ(c.message, result.second) << c.path;
    }
}

TEST_F(XmlDocumentTest, TraceLinesRespectTheGlobalLevel)
{
    // Overrides the fixture's capture for this test only. The load must still return false; just
    // the trace line disappears.
    TraceCapture quiet(3, 1);
    EXPECT_FALSE(doc.Load(dir.Path() + "/missing.xml", ""));
    EXPECT_TRUE(quiet.Lines().empty());
}

// Files that must fail as a whole, before any handler runs.
struct RefusedCase {
    // Becomes the last part of the test's name, so it has to be unique within its suite and made
    // of letters, digits and underscores.
    const char* label;
    std::string xml;
    const char* messagePart;  // expected in LastError().message
    unsigned long line;       // expected error line, 0 to skip
};

class RefusedFileTest : public XmlDocumentTest, public ::testing::WithParamInterface<RefusedCase> {};

// Handlers are registered for the root, the elements, text and comments, so nearly any step of a
// walk would leave an event. The deep nesting cases have <a> as their root although "r" is
// required; they still end as NOT_LOADED, which shows that the refusal comes before the root
// check.
TEST_P(RefusedFileTest, FailsToLoadWithoutCallingHandlers)
{
    const RefusedCase& c = GetParam();
    EXPECT_FALSE(LoadText(c.xml, {"r", "a", "b", "#text", "#comment"}, "r"));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ((std::vector<std::string>{"Failed to load xml file " + path}), trace.Lines());
    const XML::LoadError& error = doc.LastError();
    EXPECT_EQ(XML::LoadError::NOT_LOADED, error.kind);
    EXPECT_NE(std::string::npos, error.message.find(c.messagePart)) << error.message;
    if (c.line) {
        EXPECT_EQ(c.line, error.line);
    }
}

// Builds a file of under 1 kB whose entities expand tenfold at each level: l1 is ten times "lol",
// l2 a hundred times, and l9 a thousand million times, about 3 GB of text if it were expanded.
std::string Bomb()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY l" + std::to_string(i) + " \"";
        // Each entity refers only to the level declared just before it, so no definition is
        // recursive and the size alone is the reason for refusal.
        for (int j = 0; j < 10; ++j) xml += "&l" + std::to_string(i - 1) + ";";
        xml += "\">\n";
    }
    return xml + "]>\n<r><a>&l9;</a></r>\n";
}

// Depth 2 gives "<a><a></a></a>". An opening tag is three characters, so callers insert content
// into the innermost element at offset depth * 3.
std::string DeepNesting(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

INSTANTIATE_TEST_SUITE_P(
    NotWellFormed, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"mismatched", "<r>\n<a>\n</b>\n</r>", "mismatched tag", 3},
        RefusedCase{"unclosed", "<r><a></a>", "no element found", 0},
        RefusedCase{"two_roots", "<r/><r/>", "junk after document element", 1},
        RefusedCase{"text_after_root", "<r/>text", "junk after document element", 1},
        RefusedCase{"duplicate_attribute", "<r><a x=\"1\" x=\"2\"/></r>", "duplicate attribute", 1},
        RefusedCase{"undefined_entity", "<r><a>&nothere;</a></r>", "undefined entity", 1},
        RefusedCase{"empty_file", "", "no element found", 0},
        RefusedCase{"bad_utf8", "<r><a>\xff</a></r>", "not well-formed", 1},
        RefusedCase{"undefined_windows_1252_byte",
                    "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><a>\x81</a></r>", "not well-formed", 1},
        RefusedCase{"unknown_encoding", "<?xml version=\"1.0\" encoding=\"x-made-up\"?><r/>", "unknown encoding",
                    1}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

// These files are refused for what they refer to or how far they grow. A reference fails wherever
// it hides: in text, in an attribute value, in an element that comes out of an entity, or behind a
// declared entity whose own value holds an undeclared one. The last case inserts its text at
// offset 768, after the 256th opening tag, so all the open elements contain it and 256 * 300000 =
// 76800000 bytes exceeds 64 MiB (67108864).
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"billion_laughs", Bomb(), "amplification", 0},
        RefusedCase{"external_general_entity",
                    "<!DOCTYPE r [<!ENTITY secret SYSTEM \"/etc/passwd\">]><r><a>&secret;</a></r>",
                    "external entity refused", 1},
        RefusedCase{"entity_from_external_dtd", "<!DOCTYPE r SYSTEM \"defs.dtd\"><r><a>&fromdtd;</a></r>",
                    "&fromdtd; cannot be resolved", 1},
        RefusedCase{"external_parameter_entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"defs.dtd\"> %p;]><r/>",
                    "external entity refused", 1},
        RefusedCase{"undeclared_parameter_entity", "<!DOCTYPE r [%p;]><r/>", "%p; cannot be resolved", 1},
        // In attribute values the parser itself would drop these references without a word.
        RefusedCase{"attribute_entity_from_external_dtd",
                    "<!DOCTYPE r SYSTEM \"defs.dtd\">\n<r><a id=\"t&id;\" fn=\"&fn;\"/></r>", "&id; cannot be resolved", 2},
        RefusedCase{"attribute_entity_beside_parameter_entity",
                    "<!DOCTYPE r [<!ENTITY % e \"<!ENTITY x 'y'>\"> %e;]><r><a period=\"&p;\"/></r>",
                    "&p; cannot be resolved", 1},
        RefusedCase{"attribute_entity_in_an_element_from_an_entity",
                    "<!DOCTYPE r SYSTEM \"defs.dtd\" [<!ENTITY el \"<a v='&u;'/>\">]><r>&el;</r>",
                    "&u; cannot be resolved", 1},
        RefusedCase{"attribute_entity_through_a_declared_one",
                    "<!DOCTYPE r SYSTEM \"defs.dtd\" [<!ENTITY n \"a&u;\">]><r><a v=\"&n;\"/></r>",
                    "&u; cannot be resolved", 1},
        RefusedCase{"nesting_too_deep", DeepNesting(300), "nested deeper than 256", 1},
        // 256 open elements each holding the same 300 kB: 75 MB at once.
        RefusedCase{"text_multiplied_by_nesting", DeepNesting(256).insert(256 * 3, std::string(300000, 'x')),
                    "more than 64 MiB of text", 0}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

// The files referred to exist, so a load that followed the reference would find them and could
// succeed. The three documents reach out in different ways: by a general entity, by the document
// type's external subset and by a parameter entity.
TEST_F(XmlDocumentTest, ExternalEntityFileIsNeverRead)
{
    const std::string secret = dir.Write("secret.txt", "SECRET");
    EXPECT_FALSE(LoadText("<!DOCTYPE r [<!ENTITY s SYSTEM \"" + secret + "\">]><r><a>&s;</a></r>", {"a"}));
    EXPECT_TRUE(recorder.events.empty());

    // A DTD that would define the entity if it were read.
    const std::string dtd = dir.Write("defs.dtd", "<!ENTITY s \"SECRET\">");
    XML::Document second;
    EXPECT_FALSE(second.Load(dir.Write("b.xml", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&s;</r>"), ""));
    XML::Document third;
    EXPECT_FALSE(third.Load(
        dir.Write("c.xml", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r>&s;</r>"), ""));
}

TEST_F(XmlDocumentTest, InternalEntitiesAndNestingWithinTheLimitStillWork)
{
    ASSERT_TRUE(LoadText("<!DOCTYPE r [<!ENTITY n \"APPI_MODE\">]><r><a m=\"&n;\">&n;&amp;&#x41;</a></r>", {"a"}));
    EXPECT_EQ("start a [APPI_MODE&A] {m=APPI_MODE}", recorder.events.at(0));
    XML::Document deep;
    // 256 levels are still accepted, so the limit includes that depth. The refused cases go beyond
    // it.
    EXPECT_TRUE(deep.Load(dir.Write("deep.xml", DeepNesting(256)), "a"));
    // An external DTD is not read, and no error while nothing needs it; an internal parameter entity
    // declares what it holds.
    recorder.events.clear();
    // The reference x expands to "y" through the declaration held by the parameter entity, and the
    // two character references add "&" and "A", giving "y&A". The external DTD is named but
    // nothing depends on it.
    ASSERT_TRUE(LoadText("<!DOCTYPE r SYSTEM \"defs.dtd\" [<!ENTITY % e \"<!ENTITY x 'y'>\"> %e;]>"
                         "<r><a m=\"&x;&amp;&#65;\"/></r>",
                         {"a"}))
        << doc.LastError().message;
    EXPECT_EQ("start a [] {m=y&A}", recorder.events.at(0));
}

// Attribute value and text of <a>, in UTF-8, whatever the file's encoding.
struct EncodingCase {
    const char* label;
    // A std::string because UTF-16 content has zero bytes, at which a plain character pointer
    // would appear to end.
    std::string bytes;
    const char* expected;
};

// Writes the byte order mark and then two bytes for each character, the zero byte first for
// big-endian: "r" becomes 00 72, or 72 00 for little-endian. This is right for ASCII input only.
std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char c : ascii) {
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

class EncodingTest : public XmlDocumentTest, public ::testing::WithParamInterface<EncodingCase> {};

// The error names the element whose attribute holds the reference, not the element around it.
TEST_F(XmlDocumentTest, UnresolvedAttributeEntityNamesItsOwnElement)
{
    EXPECT_FALSE(LoadText("<!DOCTYPE r SYSTEM \"d.dtd\"><r><b><a v=\"&u;\"/></b></r>", {"a"}));
    EXPECT_EQ("a", doc.LastError().element);
}

// The reference has to be recognised in two-byte characters of either byte order, and its name
// must come out as ordinary text in the message.
TEST_F(XmlDocumentTest, UnresolvedAttributeEntityIsFoundInUtf16Too)
{
    for (bool bigEndian : {true, false}) {
        EXPECT_FALSE(LoadText(Utf16("<!DOCTYPE r SYSTEM \"d.dtd\"><r><a v=\"&u;\"/></r>", bigEndian), {"a"}));
        EXPECT_EQ("entity &u; cannot be resolved: external definitions are not read", doc.LastError().message);
    }
}

TEST_P(EncodingTest, DeliversUtf8)
{
    ASSERT_TRUE(LoadText(GetParam().bytes, {"a"})) << doc.LastError().message;
    const std::string v = GetParam().expected;
    // One expected string serves for both places, so each case must put the same content in the
    // attribute and in the element's text.
    EXPECT_EQ("start a [" + v + "] {v=" + v + "}", recorder.events.at(0));
}

// Single bytes above 0x7F grow in UTF-8: in windows-1252, 0x80 becomes E2 82 AC and 0xE9 becomes
// C3 A9. The big-endian case has no XML declaration, so only its byte order mark tells the
// encoding. The "q" after \x93 is not a hexadecimal digit and so ends the escape; a letter from a
// to f would be taken into it.
INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodingTest,
    ::testing::Values(
        EncodingCase{"utf8", "<r><a v=\"\xC2\xB5\xE2\x82\xAC\">\xC2\xB5\xE2\x82\xAC</a></r>", "\xC2\xB5\xE2\x82\xAC"},
        EncodingCase{"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a v=\"\xB5\xE9\">\xB5\xE9</a></r>",
                     "\xC2\xB5\xC3\xA9"},
        EncodingCase{"windows1252",
                     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><a v=\"\x80\x9F\xE9\">\x80\x9F\xE9</a></r>",
                     "\xE2\x82\xAC\xC5\xB8\xC3\xA9"},
        EncodingCase{"windows1252_upper_case_name",
                     "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><r><a v=\"\x93q\x94\">\x93q\x94</a></r>",
                     "\xE2\x80\x9Cq\xE2\x80\x9D"},
        EncodingCase{"utf16le", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><a v=\"x\">x</a></r>", false), "x"},
        EncodingCase{"utf16be", Utf16("<r><a v=\"y\">y</a></r>", true), "y"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.label); });

TEST_F(XmlDocumentTest, LineNumbersFollowTheFileAcrossLineEndings)
{
    path = dir.Write("c.xml", "<r>\r\n<a/>\r\n\r\n   <bad/></r>");
    doc.SetStartHandler("bad", [](const std::string&, const std::string&, const XML::AttributeMap&) {
        throw XML::NodeException("x");
    });
    EXPECT_FALSE(doc.Load(path, "r"));
    EXPECT_EQ(4u, doc.LastError().line);
    EXPECT_EQ(4u, doc.LastError().column);
}

TEST_F(XmlDocumentTest, NotWellFormedErrorNamesTheOpenElement)
{
    // The start tag of <rule> is broken at its unquoted value, so that element never opens and the
    // enclosing <item> is named, with the line of the error itself.
    EXPECT_FALSE(LoadText("<r>\n  <item>\n    <rule x=1/>\n  </item>\n</r>", {}));
    EXPECT_EQ(3u, doc.LastError().line);
    EXPECT_EQ("item", doc.LastError().element);

    // Too deep at an empty element: the innermost open element is the one named.
    XML::Document deep;
    // 255 levels plus <last> make 256, which is allowed, and <b/> would be the 257th. It is
    // refused before it opens, so the error names <last>.
    EXPECT_FALSE(deep.Load(dir.Write("deep.xml", DeepNesting(255).insert(255 * 3, "<last><b/></last>")), ""));
    EXPECT_EQ("last", deep.LastError().element);
}

}  // namespace
