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

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/function.hpp>

#include "vantrel/non_copyable.h"

namespace VTL {
namespace platform {
struct XmlNode;
class XmlTree;
}
}  // namespace VTL

namespace XML {

typedef std::map<std::string, std::string> AttributeMap;

typedef boost::function<void(const std::string& name, const std::string& text, const AttributeMap& attributes)>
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
                  const std::string& text, const AttributeMap& attributes);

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
