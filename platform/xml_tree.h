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
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VTL {
namespace platform {

struct XmlNode {
    enum Kind { ELEMENT, TEXT, CDATA_SECTION, COMMENT, PROCESSING_INSTRUCTION };

    Kind kind = ELEMENT;
    // Element: the tag name as written, prefix included. Others: "#text", "#cdata-section", "#comment",
    // or a processing instruction's target.
    std::string name;
    // Character data, comment text or processing-instruction data; empty for elements.
    std::string value;
    // Element attributes in document order, values with entity references expanded.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<XmlNode>> children;
    // Where the node starts (for an element: its start tag), 1-based; column counted in bytes.
    unsigned long line = 0;
    unsigned long column = 0;
};

struct XmlParseError {
    std::string message;  // what is wrong, in words
    unsigned long line = 0;    // 1-based; 0 when the error has no position (e.g. an unreadable file)
    unsigned long column = 0;  // 1-based, in bytes
    std::string element;       // the innermost element open at the error, empty when none
};

// Deepest element nesting accepted.
constexpr std::size_t kMaxXmlNestingDepth = 256;

// Parses `document` (the file's bytes as they are). Returns the root element, or nullptr with `error`
// filled when the text is not a well-formed document or is refused (see the file comment).
std::unique_ptr<XmlNode> ParseXmlDocument(const std::string& document, XmlParseError& error);

}  // namespace platform
}  // namespace VTL
