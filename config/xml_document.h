// XML document access for the configuration reader: loads one file, checks its root element's name and
// walks the element tree depth-first in document order, calling the handler registered for an element's
// name on entering it and another on leaving it. Every handler receives the element's name, its text and
// its attributes.
//
// The whole file is parsed before the first handler runs: a file that is not well-formed (or that tries
// to load a DTD, resolve an external entity or blow up through entity expansion, or whose nesting would
// make the walk hold more than 64 MiB of element text at once) fails the load without a single handler
// call.
//
// Element text is the text and CDATA of the element and all its descendants, concatenated, with leading
// and trailing white space (space, tab, carriage return, line feed) removed. Names and values are UTF-8.
//
// One Document per load, used by one thread; it has no shared state.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <boost/function.hpp>

#include "vantrel/non_copyable.h"

namespace VTL {
namespace platform {
struct XmlNode;
class XmlAttribute;
class XmlTree;
}
}  // namespace VTL

namespace XML {

// An element's attributes, ordered by name (an element has each name once). The names and values are
// the document's, valid during the handler call.
class AttributeMap {
public:
    typedef std::pair<std::string_view, std::string_view> value_type;

    AttributeMap() = default;
    AttributeMap(const AttributeMap&) = delete;
    AttributeMap& operator=(const AttributeMap&) = delete;

    const value_type* begin() const { return Sorted(); }
    const value_type* end() const { return Sorted() + m_count; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The value of `name`, or nullptr when the element does not have it.
    const std::string_view* Find(std::string_view name) const;

private:
    friend class Document;
    // The element's attributes as views, in document order: they are ordered by name only when the map
    // is iterated, which the reader never does.
    void Assign(const VTL::platform::XmlAttribute* attributes, std::size_t count);
    const value_type* Sorted() const;

    // An element's few attributes are held here (made by Assign); more, in m_more.
    static constexpr std::size_t kHeld = 8;
    alignas(value_type) unsigned char m_held[kHeld * sizeof(value_type)];
    std::unique_ptr<value_type[]> m_more;
    const value_type* m_attributes = nullptr;
    std::size_t m_count = 0;
    mutable std::unique_ptr<value_type[]> m_sorted;
};

// An element's text, made when a handler first reads it (most never do, and the text of an element
// high in the tree is the text of everything inside it). Converts to the text as a string.
class NodeText {
public:
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;

    const std::string& str() const;
    operator const std::string&() const { return str(); }

private:
    friend class Document;
    explicit NodeText(const VTL::platform::XmlNode& node) : m_node(node) {}

    const VTL::platform::XmlNode& m_node;
    mutable bool m_made = false;
    mutable std::string m_text;
};

typedef boost::function<void(const std::string& name, const NodeText& text, const AttributeMap& attributes)>
    NodeHandler;

// A bad element; ends the load. what() is the message unchanged.
class NodeException : public std::runtime_error {
public:
    explicit NodeException(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by a start handler to have the walk skip the element: its children and its end handler.
struct IgnoreNodeException {};

// Where and why the last Load failed.
struct LoadError {
    enum Kind {
        NONE,        // the load succeeded (or has not run)
        NOT_LOADED,  // the file could not be read, or is not well-formed or was refused
        PARSE        // the root element was wrong, or a handler refused an element
    };
    Kind kind = NONE;
    std::string message;       // the exception's text, or the XML parser's description
    std::string element;       // the element concerned; empty when the failure lies in no element
    unsigned long line = 0;    // 1-based position of that element's start tag, or of the XML error;
    unsigned long column = 0;  // 0 when unknown (an unreadable file). Column counted in bytes.

    // "file:line:column: element <name>: message", leaving out what is unknown.
    std::string Describe(const std::string& file) const;
};

class Document : private VTL::non_copyable {
public:
    Document();
    ~Document();

    // A second registration for the same name replaces the first.
    void SetStartHandler(const std::string& name, const NodeHandler& handler);
    void SetEndHandler(const std::string& name, const NodeHandler& handler);

    // Loads `fileName`, checks that the root element is named `rootName` (any name when empty) and walks
    // the tree calling the handlers. True when all of it completed. Never throws: a failure is traced at
    // global level 2 and returns false, with its details in LastError(). Whatever the handlers did
    // before a failure stays done. Call once per Document.
    bool Load(const std::string& fileName, const std::string& rootName);

    const LoadError& LastError() const { return m_lastError; }

    // Asks Load to keep the file's bytes and its tree for the caller (a check that reports more than
    // the load, without reading and parsing the file a second time). Call before Load.
    void KeepDocument() { m_keep = true; }
    // After Load with KeepDocument: the tree (nullptr when the file was not well-formed or not read)
    // and the bytes as read (empty when not read).
    std::unique_ptr<VTL::platform::XmlTree> TakeTree();
    std::string TakeSource() { return std::move(m_source); }

private:
    typedef std::map<std::string, NodeHandler, std::less<>> HandlerMap;

    void Walk(const VTL::platform::XmlNode& node);
    // The registration for `name` (its key is the name as handlers receive it); nullptr when there is none.
    static const HandlerMap::value_type* FindHandler(const HandlerMap& handlers, std::string_view name);
    // False when the handler asked for the element to be skipped.
    bool Dispatch(const HandlerMap::value_type& handler, const VTL::platform::XmlNode& node,
                  const NodeText& text, const AttributeMap& attributes);

    // The handlers of an element's name, kept by where the name lies in the tree (whose equal short
    // names mostly share their bytes), valid while no handler has been set since.
    struct NameLookup {
        const char* data = nullptr;
        std::size_t size = 0;
        unsigned long handlerChanges = 0;
        const HandlerMap::value_type* start = nullptr;
        const HandlerMap::value_type* end = nullptr;
    };
    // The top eight bits of a multiplicative hash pick one: a file's few element names seldom share one.
    static constexpr std::size_t kNameLookups = 256;
    NameLookup m_nameLookups[kNameLookups];

    // The lookups for the fixed names of text, CDATA and comment nodes (by node kind), valid while no
    // handler has been set since.
    struct FixedName {
        bool valid = false;
        unsigned long handlerChanges = 0;
        const HandlerMap::value_type* start = nullptr;
        const HandlerMap::value_type* end = nullptr;
    };

    std::unique_ptr<VTL::platform::XmlTree> m_tree;
    HandlerMap m_startHandlers;
    HandlerMap m_endHandlers;
    const VTL::platform::XmlNode* m_current = nullptr;  // element being dispatched, for LastError()
    LoadError m_lastError;
    bool m_keep = false;
    std::string m_source;
    unsigned long m_handlerChanges = 0;  // handlers set so far
    FixedName m_fixedNames[5];            // by VTL::platform::XmlNode::Kind
};

}  // namespace XML
