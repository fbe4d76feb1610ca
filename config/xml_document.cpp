#include "config/xml_document.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "common/contain.h"
#include "common/trace.h"
#include "platform/env.h"
#include "common/path.h"
#include "config/xml_tree.h"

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
        length = isText ? node.Value().size() : 0;
        return node.Value().size();
    }
    std::size_t text = 0;
    std::size_t deepest = 0;
    for (const XmlNode* child : node.Children()) {
        std::size_t childLength = 0;
        const std::size_t held = HeldText(*child, childLength);
        text += childLength;
        if (held > deepest) deepest = held;
    }
    length = text;
    return text + deepest;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends the text and CDATA of `node`'s descendants, leaving out the white space before the first
// other character: with the trailing white space cut afterwards, this is the concatenation trimmed,
// built in one pass and without a copy (an element whose text is only white space allocates nothing).
void AppendTrimmedStart(const XmlNode& node, std::string& text)
{
    for (const XmlNode* child : node.Children()) {
        if (child->kind == XmlNode::TEXT || child->kind == XmlNode::CDATA_SECTION) {
            std::string_view value = child->Value();
            if (text.empty()) {
                std::size_t first = 0;
                while (first < value.size() && IsSpace(value[first])) ++first;
                value.remove_prefix(first);
            }
            text += value;
        } else if (child->kind == XmlNode::ELEMENT) {
            AppendTrimmedStart(*child, text);
        }
    }
}

}  // namespace

const std::string& NodeText::str() const
{
    if (m_made) return m_text;
    if (m_node.kind != XmlNode::ELEMENT) {
        m_text.assign(m_node.Value());
    } else {
        AppendTrimmedStart(m_node, m_text);
        std::size_t end = m_text.size();
        while (end > 0 && IsSpace(m_text[end - 1])) --end;
        m_text.resize(end);
    }
    m_made = true;
    return m_text;
}

void AttributeMap::Assign(const VTL::platform::XmlAttribute* attributes, std::size_t count)
{
    value_type* views = nullptr;
    if (count > kHeld) {
        m_more.reset(new value_type[count]);
        views = m_more.get();
        for (std::size_t i = 0; i < count; ++i) views[i] = value_type(attributes[i].Name(), attributes[i].Value());
    } else {
        views = reinterpret_cast<value_type*>(m_held);
        for (std::size_t i = 0; i < count; ++i) new (views + i) value_type(attributes[i].Name(), attributes[i].Value());
    }
    m_attributes = views;
    m_count = count;
}

const std::string_view* AttributeMap::Find(std::string_view name) const
{
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_attributes[i].first == name) return &m_attributes[i].second;
    return nullptr;
}

const AttributeMap::value_type* AttributeMap::Sorted() const
{
    if (m_count == 0) return m_attributes;
    if (!m_sorted) {
        m_sorted.reset(new value_type[m_count]);
        // Insertion by name: a handful of entries.
        for (std::size_t i = 0; i < m_count; ++i) {
            std::size_t at = i;
            while (at > 0 && m_attributes[i].first < m_sorted[at - 1].first) {
                m_sorted[at] = m_sorted[at - 1];
                --at;
            }
            m_sorted[at] = m_attributes[i];
        }
    }
    return m_sorted.get();
}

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

std::unique_ptr<VTL::platform::XmlTree> Document::TakeTree() { return std::move(m_tree); }
Document::~Document() = default;

void Document::SetStartHandler(const std::string& name, const NodeHandler& handler)
{
    m_startHandlers[name] = handler;
    ++m_handlerChanges;
}

void Document::SetEndHandler(const std::string& name, const NodeHandler& handler)
{
    m_endHandlers[name] = handler;
    ++m_handlerChanges;
}

bool Document::Load(const std::string& fileName, const std::string& rootName)
{
    m_lastError = LoadError();
    m_current = nullptr;
    bool walked = false;
    VTL::ContainExceptionsWith([&] {
        VTL::platform::Env& env = VTL::platform::GetEnv();
        VTL::platform::XmlParseError parseError;
        std::unique_ptr<VTL::platform::SequentialFile> file;
        std::string contents;
        errno = 0;
        // A document kept for its reader is read whole first (it is kept even when it does not parse);
        // otherwise it goes to the parser in pieces and is never held whole.
        const bool opened = m_keep ? env.ReadFile(env.NativePathOf(fileName), contents)
                                   : (file = env.OpenSequentialFile(env.NativePathOf(fileName))) != nullptr;
        if (!opened) {
            parseError.message = VTL::platform::DescribeReadFailure(errno);
        } else {
            if (file) {
                m_tree = VTL::platform::ParseXmlDocument(
                    [&](char* buffer, std::size_t size, std::size_t& read) { return file->Read(buffer, size, read); },
                    static_cast<std::size_t>(file->Size()), parseError);
                file.reset();
            } else {
                m_tree = VTL::platform::ParseXmlDocument(contents, parseError);
                m_source = std::move(contents);
            }
            // The walk holds at most the text of one element per level at once, each at most all of the
            // document's text: below the bound, no need to measure.
            std::size_t length = 0;
            if (m_tree && (m_tree->Overlong() || (m_tree->TextBytes() > kMaxHeldText / (m_tree->Depth() + 1) &&
                                                  HeldText(m_tree->Root(), length) > kMaxHeldText))) {
                m_tree.reset();
                parseError.message = "nested elements would hold more than 64 MiB of text at once";
            }
        }
        if (!m_tree) {
            m_lastError.kind = LoadError::NOT_LOADED;
            m_lastError.message = parseError.message;
            m_lastError.element = parseError.element;
            m_lastError.line = parseError.line;
            m_lastError.column = parseError.column;
            VTL_TRACE_GLOBAL(2, "Failed to load xml file %s", fileName.c_str());
            return;
        }

        const XmlNode& root = m_tree->Root();
        m_current = &root;
        if (!rootName.empty() && root.Name() != rootName) {
            throw NodeException("Root node mismatch: xml root node name:" + std::string(root.Name()) +
                                ", required root node name:" + rootName);
        }
        Walk(root);
        m_current = nullptr;
        walked = true;
    }, [&](const char* text) {
        m_lastError.kind = LoadError::PARSE;
        m_lastError.message = text ? text : "Unknown error";
        if (text)
            VTL_TRACE_GLOBAL(2, "Failed to parse xml file %s, error: %s.", fileName.c_str(), text);
        else
            VTL_TRACE_GLOBAL(2, "Failed to parse xml file %s, Unknown error.", fileName.c_str());
    });
    if (walked) return true;
    if (m_current) {
        m_lastError.element = std::string(m_current->Name());
        m_lastError.line = m_current->line;
        m_lastError.column = m_current->column;
    }
    m_current = nullptr;
    return false;
}

void Document::Walk(const XmlNode& node)
{
    const HandlerMap::value_type* start = nullptr;
    const HandlerMap::value_type* end = nullptr;
    if (node.kind == XmlNode::TEXT || node.kind == XmlNode::CDATA_SECTION || node.kind == XmlNode::COMMENT) {
        // Half the nodes of a file are the text between elements, all of one name: looked up once.
        FixedName& fixed = m_fixedNames[node.kind];
        if (!fixed.valid || fixed.handlerChanges != m_handlerChanges) {
            fixed.start = FindHandler(m_startHandlers, node.Name());
            fixed.end = FindHandler(m_endHandlers, node.Name());
            fixed.handlerChanges = m_handlerChanges;
            fixed.valid = true;
        }
        start = fixed.start;
        end = fixed.end;
    } else {
        const std::string_view name = node.Name();
        NameLookup& kept =
            m_nameLookups[(reinterpret_cast<std::uintptr_t>(name.data()) * 0x9E3779B97F4A7C15ull) >> 56];
        if (kept.data != name.data() || kept.size != name.size() || kept.handlerChanges != m_handlerChanges) {
            kept.data = name.data();
            kept.size = name.size();
            kept.handlerChanges = m_handlerChanges;
            kept.start = FindHandler(m_startHandlers, name);
            kept.end = FindHandler(m_endHandlers, name);
        }
        start = kept.start;
        end = kept.end;
    }
    if (!start && !end) {
        // Nobody reads this node's text or attributes (the root, text between elements): only its children.
        for (const XmlNode* child : node.Children()) Walk(*child);
        return;
    }
    // Read once and shared by the start and the end handler, as the children cannot change them.
    const NodeText text(node);
    AttributeMap attributes;
    const VTL::platform::XmlAttributeList list = node.Attributes();
    attributes.Assign(list.data, list.size());

    // A handler may register handlers: the end handler is the one registered when the element ends.
    const unsigned long changes = m_handlerChanges;
    if (start && !Dispatch(*start, node, text, attributes)) return;
    for (const XmlNode* child : node.Children()) Walk(*child);
    if (changes != m_handlerChanges) end = FindHandler(m_endHandlers, node.Name());
    if (end) Dispatch(*end, node, text, attributes);
}

const Document::HandlerMap::value_type* Document::FindHandler(const HandlerMap& handlers, std::string_view name)
{
    const HandlerMap::const_iterator it = handlers.find(name);
    return it == handlers.end() || it->second.empty() ? nullptr : &*it;
}

bool Document::Dispatch(const HandlerMap::value_type& handler, const XmlNode& node, const NodeText& text,
                        const AttributeMap& attributes)
{
    m_current = &node;
    try {
        handler.second(handler.first, text, attributes);
    } catch (const IgnoreNodeException&) {
        return false;
    }
    return true;
}

}  // namespace XML
