#include "config/xml_document.h"

#include <cstddef>

#include "common/trace.h"
#include "platform/filesystem.h"
#include "platform/path.h"
#include "platform/xml_tree.h"

namespace XML {

namespace {

using VTL::platform::XmlNode;

// Most element text the walk may hold at once. Every open element keeps its text, which includes its
// descendants' text, until its end handler has run, so nesting multiplies the text: without a bound a
// file of a few hundred kilobytes (nested elements around entity-expanded text) needs gigabytes.
constexpr std::size_t kMaxHeldText = std::size_t(64) << 20;

// The most text (before trimming) that the walk holds at once from `node` down; `length` receives the
// length of the text that `node` adds to its parent's.
std::size_t HeldText(const XmlNode& node, std::size_t& length)
{
    if (node.kind != XmlNode::ELEMENT) {
        const bool isText = node.kind == XmlNode::TEXT || node.kind == XmlNode::CDATA_SECTION;
        length = isText ? node.value.size() : 0;
        return node.value.size();
    }
    std::size_t text = 0;
    std::size_t deepest = 0;
    for (const auto& child : node.children) {
        std::size_t childLength = 0;
        const std::size_t held = HeldText(*child, childLength);
        text += childLength;
        if (held > deepest) deepest = held;
    }
    length = text;
    return text + deepest;
}

void AppendText(const XmlNode& node, std::string& text)
{
    for (const auto& child : node.children) {
        if (child->kind == XmlNode::TEXT || child->kind == XmlNode::CDATA_SECTION) {
            text += child->value;
        } else if (child->kind == XmlNode::ELEMENT) {
            AppendText(*child, text);
        }
    }
}

std::string Trim(const std::string& s)
{
    static const char kSpace[] = " \t\r\n";
    const std::string::size_type first = s.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when the node's text holds only white space (most elements: the line ends and indents between
// their children), which trims to nothing.
bool BlankText(const XmlNode& node)
{
    for (const auto& child : node.children) {
        if (child->kind == XmlNode::TEXT || child->kind == XmlNode::CDATA_SECTION) {
            for (char c : child->value)
                if (!IsSpace(c)) return false;
        } else if (child->kind == XmlNode::ELEMENT && !BlankText(*child)) {
            return false;
        }
    }
    return true;
}

std::string NodeText(const XmlNode& node)
{
    if (node.kind != XmlNode::ELEMENT) return node.value;
    if (BlankText(node)) return std::string();
    std::string text;
    AppendText(node, text);
    return Trim(text);
}

}  // namespace

std::string LoadError::Describe(const std::string& file) const
{
    std::string out = file;
    if (line != 0) {
        out += ":" + std::to_string(line);
        if (column != 0) out += ":" + std::to_string(column);
    }
    out += ": ";
    if (!element.empty()) out += "element <" + element + ">: ";
    out += message;
    return out;
}

Document::Document() = default;
Document::~Document() = default;

void Document::SetStartHandler(const std::string& name, const NodeHandler& handler) { m_startHandlers[name] = handler; }

void Document::SetEndHandler(const std::string& name, const NodeHandler& handler) { m_endHandlers[name] = handler; }

bool Document::Load(const std::string& fileName, const std::string& rootName)
{
    m_lastError = LoadError();
    m_current = nullptr;
    try {
        std::string contents;
        VTL::platform::XmlParseError parseError;
        if (!VTL::platform::GetFileSystem().ReadFile(VTL::platform::ResolvePath(fileName), contents)) {
            parseError.message = "the file cannot be read";
        } else {
            m_root = VTL::platform::ParseXmlDocument(contents, parseError);
            std::size_t length = 0;
            if (m_root && HeldText(*m_root, length) > kMaxHeldText) {
                m_root.reset();
                parseError.message = "nested elements would hold more than 64 MiB of text at once";
            }
        }
        if (!m_root) {
            m_lastError.kind = LoadError::NOT_LOADED;
            m_lastError.message = parseError.message;
            m_lastError.element = parseError.element;
            m_lastError.line = parseError.line;
            m_lastError.column = parseError.column;
            VTL_TRACE_GLOBAL(2, "Failed to load xml file %s", fileName.c_str());
            return false;
        }

        m_current = m_root.get();
        if (!rootName.empty() && m_root->name != rootName) {
            throw NodeException("Root node mismatch: xml root node name:" + m_root->name +
                                ", required root node name:" + rootName);
        }
        Walk(*m_root);
        m_current = nullptr;
        return true;
    } catch (const std::exception& e) {
        m_lastError.kind = LoadError::PARSE;
        m_lastError.message = e.what();
        VTL_TRACE_GLOBAL(2, "Failed to parse xml file %s, error: %s.", fileName.c_str(), e.what());
    } catch (...) {
        m_lastError.kind = LoadError::PARSE;
        m_lastError.message = "Unknown error";
        VTL_TRACE_GLOBAL(2, "Failed to parse xml file %s, Unknown error.", fileName.c_str());
    }
    if (m_current) {
        m_lastError.element = m_current->name;
        m_lastError.line = m_current->line;
        m_lastError.column = m_current->column;
    }
    m_current = nullptr;
    return false;
}

void Document::Walk(const XmlNode& node)
{
    const NodeHandler* start = FindHandler(m_startHandlers, node.name);
    const NodeHandler* end = FindHandler(m_endHandlers, node.name);
    if (!start && !end) {
        // Nobody reads this node's text or attributes (the root, text between elements): only its children.
        for (const auto& child : node.children) Walk(*child);
        return;
    }
    // Read once and shared by the start and the end handler, as the children cannot change them.
    const std::string text = NodeText(node);
    AttributeMap attributes;
    for (const auto& attribute : node.attributes) attributes.insert(attribute);

    if (start && !Dispatch(*start, node, text, attributes)) return;
    for (const auto& child : node.children) Walk(*child);
    if ((end = FindHandler(m_endHandlers, node.name))) Dispatch(*end, node, text, attributes);
}

const NodeHandler* Document::FindHandler(const HandlerMap& handlers, const std::string& name)
{
    const HandlerMap::const_iterator it = handlers.find(name);
    return it == handlers.end() || it->second.empty() ? nullptr : &it->second;
}

bool Document::Dispatch(const NodeHandler& handler, const XmlNode& node, const std::string& text,
                        const AttributeMap& attributes)
{
    m_current = &node;
    try {
        handler(node.name, text, attributes);
    } catch (const IgnoreNodeException&) {
        return false;
    }
    return true;
}

}  // namespace XML
