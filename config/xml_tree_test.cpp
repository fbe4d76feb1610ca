// A document read in pieces (the engine's load from a file) gives the tree, or the error, that the same
// bytes give whole, wherever the pieces break: in a tag, a reference, a UTF-16 unit, the byte-order mark.
#include "config/xml_tree.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace VTL {
namespace platform {
namespace {

void Dump(const XmlNode& node, std::string& out)
{
    out += std::to_string(node.kind) + ":" + std::string(node.Name()) + "@" + std::to_string(node.line) + "," +
           std::to_string(node.column) + "[" + std::string(node.Value()) + "]";
    for (const auto& a : node.Attributes()) out += " " + std::string(a.first) + "=" + std::string(a.second);
    out += "{";
    for (const XmlNode* child : node.Children()) Dump(*child, out);
    out += "}";
}

// The tree, or the error with its position and element, as text.
std::string Outcome(const std::unique_ptr<XmlTree>& tree, const XmlParseError& error)
{
    if (!tree) {
        return "error " + error.message + " at " + std::to_string(error.line) + ":" + std::to_string(error.column) +
               " in <" + error.element + ">";
    }
    std::string out;
    Dump(tree->Root(), out);
    return out;
}

std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return out;
}

// Gives `bytes` in pieces of at most `piece` bytes (whatever room the parser offers).
XmlPieceReader Pieces(const std::string& bytes, std::size_t piece, std::size_t& at)
{
    return [&bytes, piece, &at](char* buffer, std::size_t size, std::size_t& read) {
        read = std::min({size, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, read);
        at += read;
        return true;
    };
}

// The sizes a reader may expect a document to have: the parser takes that many bytes (and one) first and
// the rest in pieces, so the first piece ends at every byte of a small document and at a few of a large
// one (and a document larger than expected is read to its end).
std::vector<std::size_t> Expectations(const std::string& document)
{
    std::vector<std::size_t> sizes;
    if (document.size() <= 200) {
        for (std::size_t n = 0; n <= document.size(); ++n) sizes.push_back(n);
    } else {
        sizes = {0, 1, document.size() / 3, document.size() - 1, document.size(), document.size() * 2};
    }
    return sizes;
}

TEST(XmlTreeInPieces, GivesWhatTheWholeTextGives)
{
    const std::string big(200000, 'x');  // past the parser's piece
    const std::string documents[] = {
        "<?xml version=\"1.0\"?>\n<r a=\"1\" b='&amp;&#x41;'>\n  <i n=\"v\">text<![CDATA[<c>]]>more</i>\n"
        "  <!-- note --><?pi data?>\n</r>\n",
        "<r>\r\n<a/>\r\n\r\n   <long v=\"" + big + "\">" + big + "</long></r>",
        Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><a v=\"x\">x</a></r>", false),
        Utf16("<r><a v=\"y\">y</a></r>", true),
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><a v=\"\x80\">\x93q\x94</a></r>",
        // refused: the errors, their positions and elements are the same
        "<r>\n  <item>\n    <rule x=1/>\n  </item>\n</r>",
        "<!DOCTYPE r SYSTEM \"d.dtd\"><r><b><a v=\"&u;\"/></b></r>",
        Utf16("<!DOCTYPE r SYSTEM \"d.dtd\"><r><a v=\"&u;\"/></r>", true),
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
        "<r><a>" + big + "</a>",
        "",
    };
    for (const std::string& document : documents) {
        XmlParseError wholeError;
        const std::string whole = Outcome(ParseXmlDocument(document, wholeError), wholeError);
        for (std::size_t expected : Expectations(document)) {
            for (std::size_t piece : {std::size_t(1), std::size_t(4096)}) {
                std::size_t at = 0;
                XmlParseError error;
                EXPECT_EQ(whole, Outcome(ParseXmlDocument(Pieces(document, piece, at), expected, error), error))
                    << "pieces of " << piece << " bytes, " << expected << " expected: " << document.substr(0, 60);
            }
        }
    }
}

// Short strings that repeat are kept once, but strings that differ in any one byte, at any length around
// the short ones' bound, keep their own bytes.
TEST(XmlTree, ShortStringsKeptOnceAreNeverMixedUp)
{
    std::vector<std::string> values;
    std::string document = "<r>";
    for (std::size_t n = 1; n <= 26; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            std::string v(n, 'a');
            if (at < n) v[at] = 'b';
            values.push_back(v);
            document += "<e v=\"" + v + "\">" + v + "</e><e v=\"" + v + "\"/>";
        }
    }
    document += "</r>";
    XmlParseError error;
    const auto tree = ParseXmlDocument(document, error);
    ASSERT_NE(nullptr, tree) << error.message;
    std::vector<std::string_view> seen;
    for (const XmlNode* e : tree->Root().Children()) {
        ASSERT_EQ(1u, e->Attributes().size());
        seen.push_back((*e->Attributes().begin()).second);
        if (!e->Children().empty()) {
            EXPECT_EQ(seen.back(), (*e->Children().begin())->Value());
        }
    }
    ASSERT_EQ(2 * values.size(), seen.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], seen[2 * i]);
        EXPECT_EQ(values[i], seen[2 * i + 1]);
    }
}

// The positions of the nodes, as the parser itself reports them when asked at each node's start.
class ParserPositions {
public:
    explicit ParserPositions(const std::string& document)
    {
        XML_Parser p = XML_ParserCreate(nullptr);
        m_parser = p;
        XML_SetUserData(p, this);
        XML_SetElementHandler(
            p, [](void* self, const XML_Char*, const XML_Char**) { Of(self).Starts(true, +1); },
            [](void* self, const XML_Char*) { Of(self).Starts(false, -1); });
        XML_SetCharacterDataHandler(p, [](void* self, const XML_Char*, int) {
            ParserPositions& me = Of(self);
            if (!me.m_inText && !me.m_inCdata) me.Record();
            me.m_inText = true;
        });
        XML_SetCommentHandler(p, [](void* self, const XML_Char*) { Of(self).Starts(true, 0); });
        XML_SetProcessingInstructionHandler(p, [](void* self, const XML_Char*, const XML_Char*) { Of(self).Starts(true, 0); });
        XML_SetCdataSectionHandler(
            p,
            [](void* self) {
                Of(self).Starts(true, 0);
                Of(self).m_inCdata = true;
            },
            [](void* self) {
                Of(self).Starts(false, 0);
                Of(self).m_inCdata = false;
            });
        ok = XML_Parse(p, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree(p);
    }
    bool ok = false;
    std::string positions;

private:
    static ParserPositions& Of(void* self) { return *static_cast<ParserPositions*>(self); }
    void Record()
    {
        if (m_depth == 0) return;  // before or after the root: not in the tree
        positions += std::to_string(XML_GetCurrentLineNumber(m_parser)) + ":" +
                     std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + " ";
    }
    // A node starts (or an element ends, depth -1), ending any text.
    void Starts(bool starts, int depth)
    {
        m_inText = false;
        if (depth > 0) ++m_depth;  // the root is in the tree
        if (starts) Record();
        if (depth < 0) --m_depth;
    }
    XML_Parser m_parser = nullptr;
    int m_depth = 0;
    bool m_inText = false;
    bool m_inCdata = false;
};

void Positions(const XmlNode& node, std::string& out)
{
    out += std::to_string(node.line) + ":" + std::to_string(node.column) + " ";
    for (const XmlNode* child : node.Children()) Positions(*child, out);
}

// Lines and columns are the parser's own, whatever ends the lines, whatever the encoding, wherever the
// pieces break (a CR LF across two of them included), and where entities are declared.
TEST(XmlTree, NodesStartWhereTheParserSaysTheyDo)
{
    const std::string documents[] = {
        "<r>\n  <a x=\"1\"/>\n\t<b>text</b><!-- c --><?p d?>\n</r>",
        "<r>\r\n<a/>\r\n\r\n   <b/>text\r\n</r>",
        "<r>\r<a/>\r\r<b/>\rtext\r</r>",
        "<r>" + std::string(5000, ' ') + "\r\n\r" + std::string(3000, 'x') + "<a/>\n<b/></r>",
        "<r>\n  <a>\xC2\xB5\xE2\x82\xAC</a>\n  <b/>\n</r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n<a>\xB5\xE9</a><b/>\n</r>",
        Utf16("<r>\n  <a v=\"x\">x</a>\r\n<b/></r>", false),
        "<!DOCTYPE r [<!ENTITY e \"<i>in</i>\n<j/>\">]>\n<r>\n  &e;\n  <a/>\n</r>",
    };
    for (const std::string& document : documents) {
        const ParserPositions expected(document);
        ASSERT_TRUE(expected.ok) << document;
        for (std::size_t size : Expectations(document)) {
            std::size_t at = 0;
            XmlParseError error;
            const auto tree = ParseXmlDocument(Pieces(document, 7, at), size, error);
            ASSERT_NE(nullptr, tree) << error.message;
            std::string got;
            Positions(tree->Root(), got);
            EXPECT_EQ(expected.positions, got) << size << " bytes expected: " << document.substr(0, 60);
        }
    }
}

TEST(XmlTreeInPieces, AReadThatFailsFailsTheParseWithItsReason)
{
    const std::string document = "<r>" + std::string(300000, ' ') + "<a/></r>";
    int calls = 0;
    XmlParseError error;
    const auto tree = ParseXmlDocument(
        [&](char* buffer, std::size_t size, std::size_t& read) {
            if (++calls == 3) {
                errno = EIO;
                return false;
            }
            read = std::min<std::size_t>(size, 1000);
            std::memset(buffer, ' ', read);
            if (calls == 1) std::memcpy(buffer, "<r>", 3);
            return true;
        },
        document.size(), error);
    EXPECT_EQ(nullptr, tree);
    EXPECT_EQ(std::string("the file cannot be read: ") + std::strerror(EIO), error.message);
    EXPECT_EQ(0u, error.line);
    EXPECT_EQ("", error.element);
}

}  // namespace
}  // namespace platform
}  // namespace VTL
