#include "config/xml_tree.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

// The system library is built with DTD support; its entity-amplification setters are declared only
// when this macro is set.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace VTL {
namespace platform {

namespace {

// Growth of the document through entity expansion that is tolerated once expansion has produced more
// than the threshold below. A document without entities has a factor of 1.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 1024 * 1024;

// windows-1252 bytes 0x80 to 0x9F; -1 marks the five bytes the code page leaves undefined.
const int kWindows1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,      // 88-8F
    -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,  // 98-9F
};

bool EqualsIgnoreCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    if (!EqualsIgnoreCase(name, "windows-1252") && !EqualsIgnoreCase(name, "cp1252")) return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) info->map[i] = i;
    for (int i = 0; i < 32; ++i) info->map[0x80 + i] = kWindows1252High[i];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, XmlTree& tree) : m_parser(parser), m_tree(tree) {}

    const std::string& AbortMessage() const { return m_abortMessage; }
    std::string OpenElement() const { return m_open.empty() ? std::string() : std::string(m_open.back()->name); }

    static void XMLCALL StartElement(void* self, const XML_Char* name, const XML_Char** atts)
    {
        static_cast<TreeBuilder*>(self)->OnStartElement(name, atts);
    }
    static void XMLCALL EndElement(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->OnEndElement(); }
    static void XMLCALL CharacterData(void* self, const XML_Char* s, int len)
    {
        static_cast<TreeBuilder*>(self)->OnCharacterData(s, len);
    }
    static void XMLCALL StartCdata(void* self) { static_cast<TreeBuilder*>(self)->OnStartCdata(); }
    static void XMLCALL EndCdata(void* self) { static_cast<TreeBuilder*>(self)->EndText(); }
    static void XMLCALL Comment(void* self, const XML_Char* data)
    {
        static_cast<TreeBuilder*>(self)->AddLeaf(XmlNode::COMMENT, "#comment", data);
    }
    static void XMLCALL ProcessingInstruction(void* self, const XML_Char* target, const XML_Char* data)
    {
        static_cast<TreeBuilder*>(self)->AddLeaf(XmlNode::PROCESSING_INSTRUCTION, target, data);
    }
    static int XMLCALL ExternalEntityRef(XML_Parser parser, const XML_Char*, const XML_Char*,
                                         const XML_Char* systemId, const XML_Char*)
    {
        // The user data is the builder (XML_UseParserAsHandlerArg is not used).
        auto* self = static_cast<TreeBuilder*>(XML_GetUserData(parser));
        self->m_abortMessage = std::string("reference to an external entity refused (system id \"") +
                               (systemId ? systemId : "") + "\")";
        return XML_STATUS_ERROR;
    }
    static void XMLCALL SkippedEntity(void* self, const XML_Char* name, int isParameterEntity)
    {
        static_cast<TreeBuilder*>(self)->Abort(std::string("entity ") + (isParameterEntity ? "%" : "&") + name +
                                               "; cannot be resolved: external definitions are not read");
    }

private:
    void Abort(const std::string& message)
    {
        if (m_abortMessage.empty()) m_abortMessage = message;
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    std::string_view Name(const char* name) { return m_tree.Copy(name); }

    XmlNode* NewNode(XmlNode::Kind kind, std::string_view name)
    {
        XmlNode* node = m_tree.NewNode();
        node->kind = kind;
        node->name = name;
        node->line = static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser));
        node->column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(m_parser)) + 1;
        return node;
    }

    void Append(XmlNode* node)
    {
        XmlNodeList& children = m_open.back()->children;
        if (children.last) {
            children.last->next = node;
        } else {
            children.first = node;
        }
        children.last = node;
    }

    // Character data arrives in pieces; the text or CDATA node gets its value when it is complete.
    void EndText()
    {
        if (!m_text) return;
        m_text->value = m_tree.Copy(m_pending);
        m_pending.clear();
        m_text = nullptr;
    }

    void OnStartElement(const XML_Char* name, const XML_Char** atts)
    {
        if (m_open.size() >= kMaxXmlNestingDepth) {
            Abort("elements nested deeper than " + std::to_string(kMaxXmlNestingDepth) + " levels");
            return;
        }
        EndText();
        XmlNode* node = NewNode(XmlNode::ELEMENT, Name(name));
        std::size_t count = 0;
        for (const XML_Char** a = atts; a && a[0]; a += 2) ++count;
        if (count) {
            XmlAttribute* attributes = m_tree.NewAttributes(count);
            std::size_t i = 0;
            for (const XML_Char** a = atts; a && a[0]; a += 2, ++i) {
                attributes[i].first = Name(a[0]);
                attributes[i].second = m_tree.Copy(a[1]);
            }
            node->attributes.data = attributes;
            node->attributes.count = count;
        }
        if (m_open.empty()) {
            m_tree.SetRoot(node);
        } else {
            Append(node);
        }
        m_open.push_back(node);
    }

    void OnEndElement()
    {
        // A stop in the start handler of an empty element still delivers its end, whose start was refused.
        if (m_stopped) return;
        EndText();
        if (!m_open.empty()) m_open.pop_back();
    }

    void OnCharacterData(const XML_Char* s, int len)
    {
        if (m_open.empty()) return;
        if (!m_text) {
            m_text = NewNode(XmlNode::TEXT, "#text");
            Append(m_text);
        }
        m_pending.append(s, static_cast<std::size_t>(len));
    }

    void OnStartCdata()
    {
        EndText();
        if (m_open.empty()) return;
        m_text = NewNode(XmlNode::CDATA_SECTION, "#cdata-section");
        Append(m_text);
    }

    void AddLeaf(XmlNode::Kind kind, const char* name, const char* value)
    {
        // Inside a CDATA section expat reports no comment or instruction, so this only ends a text node.
        EndText();
        if (m_open.empty()) return;  // before or after the root element: not part of the walk
        XmlNode* node = NewNode(kind, kind == XmlNode::COMMENT ? std::string_view("#comment") : Name(name));
        node->value = m_tree.Copy(value ? value : "");
        Append(node);
    }

    XML_Parser m_parser;
    XmlTree& m_tree;
    std::vector<XmlNode*> m_open;  // the open elements, innermost at the back
    XmlNode* m_text = nullptr;     // text or CDATA node that further character data extends
    std::string m_pending;         // m_text's value so far
    std::string m_abortMessage;
    bool m_stopped = false;  // parsing stopped: the open elements stay as they were for the error
};

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

XmlNode* XmlTree::NewNode()
{
    return new (m_arena.allocate(sizeof(XmlNode), alignof(XmlNode))) XmlNode;
}

std::string_view XmlTree::Copy(std::string_view text)
{
    if (text.empty()) return std::string_view();
    char* copy = static_cast<char*>(m_arena.allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
}

XmlAttribute* XmlTree::NewAttributes(std::size_t count)
{
    auto* attributes = static_cast<XmlAttribute*>(m_arena.allocate(count * sizeof(XmlAttribute), alignof(XmlAttribute)));
    for (std::size_t i = 0; i < count; ++i) new (attributes + i) XmlAttribute();
    return attributes;
}

std::unique_ptr<XmlTree> ParseXmlDocument(const std::string& document, XmlParseError& error)
{
    error = XmlParseError();
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        error.message = "out of memory";
        return nullptr;
    }
    XML_Parser p = parser.get();
    // Names, values and nodes take about as many bytes as the document; the arena grows when they take more.
    std::unique_ptr<XmlTree> tree(new XmlTree(std::max<std::size_t>(document.size(), 4096)));
    TreeBuilder builder(p, *tree);
    XML_SetUserData(p, &builder);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kAmplificationThreshold);
    XML_SetUnknownEncodingHandler(p, OnUnknownEncoding, nullptr);
    XML_SetElementHandler(p, TreeBuilder::StartElement, TreeBuilder::EndElement);
    XML_SetCharacterDataHandler(p, TreeBuilder::CharacterData);
    XML_SetCdataSectionHandler(p, TreeBuilder::StartCdata, TreeBuilder::EndCdata);
    XML_SetCommentHandler(p, TreeBuilder::Comment);
    XML_SetProcessingInstructionHandler(p, TreeBuilder::ProcessingInstruction);
    XML_SetExternalEntityRefHandler(p, TreeBuilder::ExternalEntityRef);
    XML_SetSkippedEntityHandler(p, TreeBuilder::SkippedEntity);

    // Fed in pieces only because expat takes an int length.
    const std::size_t kPiece = 1 << 20;
    std::size_t offset = 0;
    bool ok = true;
    do {
        const std::size_t n = std::min(kPiece, document.size() - offset);
        const bool last = offset + n == document.size();
        if (XML_Parse(p, document.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            ok = false;
            break;
        }
        offset += n;
    } while (offset < document.size());

    if (!ok) {
        error.message = builder.AbortMessage();
        if (error.message.empty()) error.message = XML_ErrorString(XML_GetErrorCode(p));
        error.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(p));
        error.column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(p)) + 1;
        error.element = builder.OpenElement();
        return nullptr;
    }
    if (!tree->HasRoot()) {  // expat refuses a document without an element; kept in case
        error.message = "no element";
        return nullptr;
    }
    return tree;
}

}  // namespace platform
}  // namespace VTL
