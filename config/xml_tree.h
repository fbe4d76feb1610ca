// XML parsing into a small in-memory tree. The whole text is parsed before anything looks at the result,
// so a document that is not well-formed yields no tree at all. Names and values are UTF-8, whatever the
// document's encoding (UTF-8, UTF-16 with a byte-order mark, ISO-8859-1, US-ASCII, windows-1252).
//
// Hostile input is refused, not followed: no DTD is loaded and no external entity is resolved (a
// reference to one fails the parse), an entity that cannot be resolved fails the parse, entity expansion
// is bounded by an amplification limit, and element nesting is bounded so that walking the tree
// recursively cannot exhaust the stack.
//
// Stateless and thread-safe: each call parses on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VTL {
namespace platform {

struct XmlNode;

// The children of a node in document order; iterating yields `const XmlNode*`.
class XmlNodeList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const XmlNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = const XmlNode* const*;
        using reference = const XmlNode*;

        explicit iterator(const XmlNode* node = nullptr) : m_node(node) {}
        const XmlNode* operator*() const { return m_node; }
        inline iterator& operator++();
        bool operator==(const iterator& other) const { return m_node == other.m_node; }
        bool operator!=(const iterator& other) const { return m_node != other.m_node; }

    private:
        const XmlNode* m_node;
    };

    iterator begin() const { return iterator(first); }
    iterator end() const { return iterator(); }
    bool empty() const { return first == nullptr; }

    XmlNode* first = nullptr;
};

// An element's attribute as the tree keeps it: where its name's and its value's bytes lie in the tree's
// arena, each with its length in the four bytes before it. 16 bytes where a pair of views took 32 (the
// attributes were 40% of a configuration's tree).
class XmlAttribute {
public:
    std::string_view Name() const { return Counted(m_name); }
    std::string_view Value() const { return Counted(m_value); }

private:
    friend class XmlTree;
    static std::string_view Counted(const char* bytes)
    {
        std::uint32_t size;
        std::memcpy(&size, bytes - sizeof size, sizeof size);
        return std::string_view(bytes, size);
    }

    const char* m_name;
    const char* m_value;
};

// An element's attributes in document order; iterating yields each as a pair of views (name, value),
// valid as long as the tree is.
struct XmlAttributeList {
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<std::string_view, std::string_view>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        explicit iterator(const XmlAttribute* at = nullptr) : m_at(at) {}
        value_type operator*() const { return value_type(m_at->Name(), m_at->Value()); }
        iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const iterator& other) const { return m_at != other.m_at; }

    private:
        const XmlAttribute* m_at;
    };

    iterator begin() const { return iterator(data); }
    iterator end() const { return iterator(data + count); }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // The value of the attribute `name`, if the element has it.
    std::optional<std::string_view> Find(std::string_view name) const
    {
        for (std::uint32_t i = 0; i < count; ++i)
            if (data[i].Name() == name) return data[i].Value();
        return std::nullopt;
    }

    const XmlAttribute* data = nullptr;
    std::uint32_t count = 0;
};

// Nodes and their strings live in the tree's arena (XmlTree) and are valid as long as the tree is.
// A configuration's tree has a few hundred thousand nodes, half of them the text between elements, so a
// node takes 24 bytes: the next sibling, one string (the element's name or the node's value, its length
// in the four bytes before it), and its position and kind in one word. An element's list of children
// and its attribute count (16 bytes), then its attributes (16 bytes each; at most 2^24, far more than a
// file of at most 64 MiB can hold) follow it in the arena. Nodes are made by the tree only and never
// copied.
struct XmlNode {
    enum Kind : unsigned char { ELEMENT, TEXT, CDATA_SECTION, COMMENT, PROCESSING_INSTRUCTION };
    // The greatest line or column a node keeps (a file read is at most 64 MiB); beyond, it stays there.
    static constexpr std::uint32_t kMaxPosition = (1u << 27) - 1;

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Element: the tag name as written, prefix included. Others: "#text", "#cdata-section", "#comment",
    // or a processing instruction's target.
    inline std::string_view Name() const;
    // Character data, comment text or processing-instruction data; empty for elements.
    inline std::string_view Value() const;
    // Element attributes in document order, values with entity references expanded.
    inline XmlAttributeList Attributes() const;
    // An element's children in document order; other nodes have none.
    inline XmlNodeList Children() const;

    XmlNode* next = nullptr;  // the next sibling

private:
    friend class XmlTree;
    // Every bit of the position's word is set at once, without reading it first: a node's first touch
    // of a fresh page is then a store, which the kernel gives a page for once (a read first maps the
    // zero page and the store after it takes a second fault).
    XmlNode(Kind k, std::uint32_t atLine, std::uint32_t atColumn)
        : line(atLine), m_spareLow(0), column(atColumn), kind(k), m_spareHigh(0)
    {
    }
    std::string_view Text() const
    {
        std::uint32_t size;
        std::memcpy(&size, m_text - sizeof size, sizeof size);
        return std::string_view(m_text, size);
    }

    // Element: its name. Text, CDATA, comment: the value. Instruction: the target, a zero byte (which
    // neither a name nor XML text can hold) and the data. A string of the tree's, with its length.
    const char* m_text = nullptr;

public:
    // Where the node starts (for an element: its start tag), 1-based; column counted in bytes.
    std::uint32_t line : 27;

private:
    // Named and set only so that the constructor writes the whole word (above).
    [[maybe_unused]] std::uint32_t m_spareLow : 5;

public:
    std::uint32_t column : 27;
    std::uint32_t kind : 3;  // a Kind

private:
    [[maybe_unused]] std::uint32_t m_spareHigh : 2;
};

std::string_view XmlNode::Name() const
{
    switch (kind) {
    case ELEMENT: return Text();
    case TEXT: return "#text";
    case CDATA_SECTION: return "#cdata-section";
    case COMMENT: return "#comment";
    default: return Text().substr(0, Text().find('\0'));
    }
}

std::string_view XmlNode::Value() const
{
    switch (kind) {
    case ELEMENT: return std::string_view();
    case PROCESSING_INSTRUCTION: {
        const std::size_t zero = Text().find('\0');
        return zero == std::string_view::npos ? std::string_view() : Text().substr(zero + 1);
    }
    default: return Text();
    }
}

namespace detail {
// What follows an element in the arena, before its attributes.
struct XmlElementTail {
    XmlNodeList children;
    std::uint32_t attributeCount = 0;
};
}  // namespace detail

XmlAttributeList XmlNode::Attributes() const
{
    XmlAttributeList list;
    if (kind != ELEMENT) return list;
    const auto* tail = reinterpret_cast<const detail::XmlElementTail*>(this + 1);
    list.data = reinterpret_cast<const XmlAttribute*>(tail + 1);
    list.count = tail->attributeCount;
    return list;
}

XmlNodeList XmlNode::Children() const
{
    return kind == ELEMENT ? reinterpret_cast<const detail::XmlElementTail*>(this + 1)->children : XmlNodeList();
}

inline XmlNodeList::iterator& XmlNodeList::iterator::operator++()
{
    m_node = m_node->next;
    return *this;
}

// A parsed document. Its nodes and strings are allocated from one arena and freed together with it,
// so that a tree of a few hundred thousand nodes costs few allocations to build and almost nothing to
// free. Nodes are never destroyed one by one: everything they hold is trivially destructible. The arena
// grows in blocks of one size (from the document's size), so what it holds beyond what the tree uses
// stays below one block; short strings that repeat (names, indentation, common values) are kept once.
class XmlTree {
public:
    // `documentSize`: the size of the text the tree is built from, which sets the arena's block size.
    explicit XmlTree(std::size_t documentSize);
    ~XmlTree();
    XmlTree(const XmlTree&) = delete;
    XmlTree& operator=(const XmlTree&) = delete;

    const XmlNode& Root() const { return *m_root; }
    bool HasRoot() const { return m_root != nullptr; }
    // The bytes of every node's value together (text, CDATA, comments, instructions' data).
    std::size_t TextBytes() const { return m_textBytes; }
    // The deepest element nesting (the root alone: 1).
    std::size_t Depth() const { return m_depth; }

    // For the parser, which alone calls them (they are defined inline beside it): allocation from the
    // arena. An element's attributes are made with it, and the caller sets every one of them through
    // AttributesOf and SetAttribute; other nodes have none.
    // `line` and `column` at most XmlNode::kMaxPosition.
    XmlNode* NewNode(XmlNode::Kind kind, std::uint32_t line, std::uint32_t column, std::size_t attributeCount = 0);
    static XmlNodeList& ChildrenOf(XmlNode* element)
    {
        return reinterpret_cast<detail::XmlElementTail*>(element + 1)->children;
    }
    static XmlAttribute* AttributesOf(XmlNode* element)
    {
        return reinterpret_cast<XmlAttribute*>(reinterpret_cast<detail::XmlElementTail*>(element + 1) + 1);
    }
    void SetAttribute(XmlAttribute& attribute, std::string_view name, std::string_view value);
    // Sets the node's name (element), value (text, CDATA, comment) or target and data (instruction).
    void SetText(XmlNode* node, std::string_view text);
    void SetInstruction(XmlNode* node, std::string_view target, std::string_view data);
    // A copy of `text` in the arena (short strings that repeat kept once), with its length in the four
    // bytes before it.
    std::string_view Copy(std::string_view text);
    void SetRoot(XmlNode* root) { m_root = root; }
    // A value longer than a node can say (4 GiB): the tree is then refused as holding too much text.
    bool Overlong() const { return m_overlong; }
    void CountText(std::size_t bytes) { m_textBytes += bytes; }
    void NoteDepth(std::size_t depth) { if (depth > m_depth) m_depth = depth; }

private:
    void* Allocate(std::size_t size, std::size_t align);
    void* AllocateInNewBlock(std::size_t size, std::size_t align);
    std::string_view CopyAnew(std::string_view text, std::string_view* slot);
    std::string_view Bounded(std::string_view text);

    std::size_t m_blockSize;
    std::vector<char*> m_blocks;
    char* m_next = nullptr;  // free room of the current block
    char* m_end = nullptr;
    // The short strings copied so far, by a hash of their bytes; a slot keeps the last one that hashed
    // to it.
    static constexpr std::size_t kShortString = 24;
    static constexpr std::size_t kInternSlots = 4096;
    std::vector<std::string_view> m_interned;
    XmlNode* m_root = nullptr;
    bool m_overlong = false;
    std::size_t m_textBytes = 0;
    std::size_t m_depth = 0;
};

struct XmlParseError {
    std::string message;  // what is wrong, in words
    unsigned long line = 0;    // 1-based; 0 when the error has no position (e.g. an unreadable file)
    unsigned long column = 0;  // 1-based, in bytes
    std::string element;       // the innermost element open at the error, empty when none
};

// Deepest element nesting accepted.
constexpr std::size_t kMaxXmlNestingDepth = 256;

// Parses `document` (the file's bytes as they are). Returns the tree, or nullptr with `error` filled
// when the text is not a well-formed document or is refused (see the file comment).
std::unique_ptr<XmlTree> ParseXmlDocument(const std::string& document, XmlParseError& error);

// Puts the document's next bytes into `buffer` (at most `size`; 0 at its end) and says how many in
// `read`; false when they cannot be read, with errno saying why.
using XmlPieceReader = std::function<bool(char* buffer, std::size_t size, std::size_t& read)>;
// The same, for a document that `read` gives piece by piece, straight into the parser's buffer (no copy
// of the file is made beside it); `size` is what it is expected to hold, read at once so that it is
// parsed in one call, and what follows is read in pieces. A failed read fails the parse with
// DescribeReadFailure's words and no position; the whole document is still parsed before the tree is
// given.
std::unique_ptr<XmlTree> ParseXmlDocument(const XmlPieceReader& read, std::size_t size, XmlParseError& error);

}  // namespace platform
}  // namespace VTL
