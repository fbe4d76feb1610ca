#include "config/xml_tree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The system library is built with DTD support; its entity-amplification setters are declared only
// when this macro is set.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text.h"
#include "platform/env.h"

namespace VTL {
namespace platform {

namespace {

// Growth of the document through entity expansion that is tolerated once expansion has produced more
// than the threshold below. A document without entities has a factor of 1.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 1024 * 1024;
// The most attributes a node can say it has (XmlNode).
constexpr std::size_t kMaxAttributes = 0xFFFFFF;
// The empty string as the tree keeps strings: its length, zero, in the four bytes before it.
const char kEmptyCounted[5] = {0, 0, 0, 0, 0};

// windows-1252 bytes 0x80 to 0x9F; -1 marks the five bytes the code page leaves undefined.
const int kWindows1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,      // 88-8F
    -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,  // 98-9F
};

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    if (!VTL::EqualsAsciiNoCase(name, "windows-1252") && !VTL::EqualsAsciiNoCase(name, "cp1252")) return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) info->map[i] = i;
    for (int i = 0; i < 32; ++i) info->map[0x80 + i] = kWindows1252High[i];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace

namespace {

// A short string (1 to 24 bytes) as three words that together hold every one of its bytes: two of them
// overlap where it is shorter. Two strings of one length are equal exactly when their words are, and the
// words hash in a few instructions where a loop over the bytes took several per byte.
struct ShortWords {
    std::uint64_t a, b, c;
    bool operator==(const ShortWords& o) const { return ((a ^ o.a) | (b ^ o.b) | (c ^ o.c)) == 0; }
};

inline std::uint64_t Load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t Load4(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline ShortWords WordsOf(const char* p, std::size_t n)
{
    if (n >= 8) return ShortWords{Load8(p), Load8(p + n - 8), Load8(p + n / 2 - 4)};
    if (n >= 4) return ShortWords{Load4(p), Load4(p + n - 4), 0};
    return ShortWords{static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[n / 2]),
                      static_cast<unsigned char>(p[n - 1])};
}

inline std::size_t SlotOf(const ShortWords& w, std::size_t n, std::size_t slots)
{
    std::uint64_t h = (w.a * 0x9E3779B97F4A7C15ull) ^ ((w.b * 0xC2B2AE3D27D4EB4Full) >> 7) ^ (w.c * 0x165667B19E3779F9ull) ^ n;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h >> 40) % slots;
}

}  // namespace

static_assert(sizeof(void*) != 8 || sizeof(XmlNode) == 24, "a node's size is what the tree's size per byte rests on");
static_assert(sizeof(void*) != 8 || sizeof(XmlAttribute) == 16, "an attribute is two addresses");
static_assert(sizeof(XmlNode) % alignof(detail::XmlElementTail) == 0 &&
                  alignof(XmlNode) >= alignof(detail::XmlElementTail) &&
                  sizeof(detail::XmlElementTail) % alignof(XmlAttribute) == 0 && alignof(XmlNode) >= alignof(XmlAttribute),
              "an element's attributes follow it in the arena");

// The parser's allocations come from the current block; a new block is taken out of line.
inline void* XmlTree::Allocate(std::size_t size, std::size_t align)
{
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(m_next) + align - 1) & ~(align - 1);
    if (!m_next || at + size > reinterpret_cast<std::uintptr_t>(m_end)) return AllocateInNewBlock(size, align);
    m_next = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
}

void* XmlTree::AllocateInNewBlock(std::size_t size, std::size_t align)
{
    // A larger piece than a block gets a block of its own; the current block goes on serving.
    const bool own = size + align > m_blockSize;
    const std::size_t n = own ? size + align : m_blockSize;
    char* block = static_cast<char*>(std::malloc(n));
    if (!block) throw std::bad_alloc();
    m_blocks.push_back(block);
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(block) + align - 1) & ~(align - 1);
    if (own) return reinterpret_cast<void*>(at);
    m_end = block + n;
    m_next = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
}

// A short string that is kept already is found inline; a copy is made out of line.
inline std::string_view XmlTree::Copy(std::string_view text)
{
    if (text.empty()) return std::string_view(kEmptyCounted + 4, 0);
    if (text.size() > kShortString) return CopyAnew(text, nullptr);
    const ShortWords words = WordsOf(text.data(), text.size());
    if (m_interned.empty()) m_interned.resize(kInternSlots);
    std::string_view* slot = &m_interned[SlotOf(words, text.size(), kInternSlots)];
    if (slot->size() == text.size() && WordsOf(slot->data(), slot->size()) == words) return *slot;
    return CopyAnew(text, slot);
}

std::string_view XmlTree::CopyAnew(std::string_view text, std::string_view* slot)
{
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());  // SetText and SetAttribute bound it
    char* copy = static_cast<char*>(Allocate(sizeof size + text.size(), 1));
    std::memcpy(copy, &size, sizeof size);
    std::memcpy(copy + sizeof size, text.data(), text.size());
    const std::string_view kept(copy + sizeof size, text.size());
    if (slot) *slot = kept;
    return kept;
}

// A kept string's length is four bytes: a longer text is cut there and the tree marked overlong, which
// the parse refuses with the text bound's message (an attribute's value as a node's text).
inline std::string_view XmlTree::Bounded(std::string_view text)
{
    if (text.size() <= 0xFFFFFFFFu) return text;
    m_overlong = true;
    return text.substr(0, 0xFFFFFFFFu);
}

inline void XmlTree::SetAttribute(XmlAttribute& attribute, std::string_view name, std::string_view value)
{
    attribute.m_name = Copy(name).data();
    attribute.m_value = Copy(Bounded(value)).data();
}

inline XmlNode* XmlTree::NewNode(XmlNode::Kind kind, std::uint32_t line, std::uint32_t column,
                                 std::size_t attributeCount)
{
    const bool element = kind == XmlNode::ELEMENT;
    const std::size_t size =
        element ? sizeof(XmlNode) + sizeof(detail::XmlElementTail) + attributeCount * sizeof(XmlAttribute) : sizeof(XmlNode);
    void* room = Allocate(size, alignof(XmlNode));
    XmlNode* node = new (room) XmlNode(kind, line, column);
    node->m_text = kEmptyCounted + 4;
    if (element) {
        auto* tail = new (node + 1) detail::XmlElementTail;
        tail->attributeCount = static_cast<std::uint32_t>(attributeCount);
    }
    return node;  // the caller sets every attribute
}

inline void XmlTree::SetText(XmlNode* node, std::string_view text)
{
    node->m_text = Copy(Bounded(text)).data();
}

namespace {

// Line and column of the parser's events from their byte index, for a document whose bytes are all
// ASCII: the line breaks (LF, CR LF, a lone CR, as the parser counts them) are found as the pieces are
// read, sixteen bytes at a time, where asking the parser for each node's position walked its bytes again, one
// at a time, through the encoding's tables (a fifth of the parse). In any other document (a byte above
// 0x7F: UTF-8 beyond ASCII counts one column per character, UTF-16 two bytes per unit) or once an entity
// is declared (its text is parsed where it is used, away from the file's bytes), the parser is asked, as
// its own count of positions is kept whatever the caller asks.
class LinePositions {
public:
    bool Valid() const { return m_valid; }
    void Invalidate()
    {
        m_valid = false;
        std::vector<std::uint32_t>().swap(m_lineStarts);
    }

    // The next piece of the document, before the parser sees it; `n` 0 at the end.
    void Scan(const char* p, std::size_t n)
    {
        if (!m_valid) return;
        if (m_pendingCr && (n == 0 || p[0] != '\n')) m_lineStarts.push_back(static_cast<std::uint32_t>(m_scanned));
        m_pendingCr = false;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: a line of a configuration is some 30 to 60 bytes, so most blocks hold
        // no break or one, found from the block's masks without looking at its bytes one by one.
        const __m128i lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r');
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, crs))));
            if (special != 0) {
                // A high byte or a CR: this block byte by byte.
                if (!ScanBytes(p, n, i, i + 16)) return;
                continue;
            }
            for (unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs))); lf != 0; lf &= lf - 1)
                m_lineStarts.push_back(static_cast<std::uint32_t>(m_scanned + i + static_cast<unsigned>(__builtin_ctz(lf)) + 1));
        }
#else
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        for (;;) {
            // Words with neither a break nor a high byte are passed over whole.
            while (i + 8 <= n) {
                std::uint64_t v;
                std::memcpy(&v, p + i, 8);
                const std::uint64_t lf = v ^ (kOnes * '\n'), cr = v ^ (kOnes * '\r');
                if ((v | ((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh) break;
                i += 8;
            }
            if (i + 8 > n) break;
            if (!ScanBytes(p, n, i, i + 8)) return;
            i += 8;
        }
#endif
        if (!ScanBytes(p, n, i, n)) return;
        m_scanned += n;
        if (m_scanned > 0xFFFFFFFFu) Invalidate();  // beyond any file read; the parser says
    }

    // The 1-based line and byte column of byte index `at`, which never goes back; false when the parser
    // must be asked.
    bool At(long long at, std::uint32_t& line, std::uint32_t& column)
    {
        if (!m_valid || at < static_cast<long long>(m_lineStart)) return false;
        const std::uint64_t index = static_cast<std::uint64_t>(at);
        while (m_next < m_lineStarts.size() && m_lineStarts[m_next] <= index) {
            m_lineStart = m_lineStarts[m_next++];
            ++m_line;
        }
        line = m_line;
        column = static_cast<std::uint32_t>(index - m_lineStart + 1);
        return true;
    }

private:
    // Bytes [from, to) of the piece `p` of `n` bytes one by one; false when a high byte ended the count.
    bool ScanBytes(const char* p, std::size_t n, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            if (c >= 0x80) {
                Invalidate();
                return false;
            }
            if (c == '\n') {
                m_lineStarts.push_back(static_cast<std::uint32_t>(m_scanned + i + 1));
            } else if (c == '\r') {
                if (i + 1 == n) {
                    m_pendingCr = true;  // a CR LF across two pieces is one break
                } else if (p[i + 1] != '\n') {
                    m_lineStarts.push_back(static_cast<std::uint32_t>(m_scanned + i + 1));
                }
            }
        }
        return true;
    }

    std::vector<std::uint32_t> m_lineStarts;  // where each line but the first starts
    std::size_t m_next = 0;                   // the first of them not yet passed
    std::uint64_t m_lineStart = 0;
    std::uint32_t m_line = 1;
    std::uint64_t m_scanned = 0;
    bool m_pendingCr = false;
    bool m_valid = true;
};

// The character data of the text node being built. The parser hands it over in pieces (a line break and
// the indentation after it are two), a few bytes each: they are appended in place, where a string's
// append was a call of its own for each.
class PendingText {
public:
    void Append(const char* s, std::size_t n)
    {
        if (n > m_room - m_size) Grow(n);
        if (n == 1) {
            m_data[m_size] = *s;  // a line break, which the parser gives alone
        } else {
            std::memcpy(m_data.get() + m_size, s, n);
        }
        m_size += n;
    }
    std::string_view View() const { return std::string_view(m_data.get(), m_size); }
    void Clear() { m_size = 0; }

private:
    void Grow(std::size_t n)
    {
        const std::size_t room = std::max<std::size_t>({2 * m_room, m_size + n, 256});
        std::unique_ptr<char[]> data(new char[room]);
        if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_room = room;
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_room = 0;
};

class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, XmlTree& tree) : m_parser(parser), m_tree(tree) {}

    const std::string& AbortMessage() const { return m_abortMessage; }
    std::string InnermostElement() const
    {
        if (!m_abortElement.empty()) return m_abortElement;
        return m_open.empty() ? std::string() : std::string(m_open.back().node->Name());
    }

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
    static int XMLCALL ExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char*,
                                         const XML_Char* systemId, const XML_Char*)
    {
        // The user data is the builder (XML_UseParserAsHandlerArg is not used).
        auto* self = static_cast<TreeBuilder*>(XML_GetUserData(parser));
        // The external DTD subset is asked for without a context, by the doctype's system id: it is
        // not read, and not an error in itself (a reference that only it could define is). Any other
        // external entity, a parameter entity included, fails the file.
        if (!context && systemId && self->m_doctypeSystemId == systemId &&
            !self->m_externalParameterIds.count(systemId))
            return XML_STATUS_OK;
        self->m_abortMessage = std::string("reference to an external entity refused (system id \"") +
                               (systemId ? systemId : "") + "\")";
        return XML_STATUS_ERROR;
    }
    static void XMLCALL StartDoctype(void* self, const XML_Char*, const XML_Char* systemId, const XML_Char*, int)
    {
        auto* b = static_cast<TreeBuilder*>(self);
        if (systemId) {
            b->m_doctypeSystemId = systemId;
            b->m_entitiesUncertain = true;
        }
    }
    static void XMLCALL EntityDecl(void* self, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                                   int length, const XML_Char*, const XML_Char* systemId, const XML_Char*,
                                   const XML_Char*)
    {
        auto* b = static_cast<TreeBuilder*>(self);
        b->m_positions.Invalidate();
        if (isParameterEntity) {
            // Once parameter entities are about, an undeclared general entity is no error to the
            // parser (a declaration it did not read might define it).
            b->m_entitiesUncertain = true;
            if (!value && systemId) b->m_externalParameterIds.insert(systemId);
        } else if (value) {
            b->m_internalEntities.emplace(name, std::string(value, static_cast<std::size_t>(length)));
        }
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

    // A line or column as a node keeps it; beyond what it can say (a file is at most 64 MiB) it stays at
    // the top.
    static std::uint32_t Position(std::uint64_t n)
    {
        return n > XmlNode::kMaxPosition ? XmlNode::kMaxPosition : static_cast<std::uint32_t>(n);
    }

    XmlNode* NewNode(XmlNode::Kind kind, std::size_t attributeCount = 0)
    {
        std::uint32_t line = 0, column = 0;
        if (m_positions.At(XML_GetCurrentByteIndex(m_parser), line, column)) {
            line = Position(line);
            column = Position(column);
        } else {
            line = Position(XML_GetCurrentLineNumber(m_parser));
            column = Position(static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(m_parser)) + 1);
        }
        return m_tree.NewNode(kind, line, column, attributeCount);
    }

    void Append(XmlNode* node)
    {
        OpenElement& open = m_open.back();
        if (open.last) {
            open.last->next = node;
        } else {
            XmlTree::ChildrenOf(open.node).first = node;
        }
        open.last = node;
    }

    // Character data arrives in pieces; the text or CDATA node gets its value when it is complete.
    void EndText()
    {
        if (!m_text) return;
        m_tree.SetText(m_text, m_pending.View());
        m_tree.CountText(m_pending.View().size());
        m_pending.Clear();
        m_text = nullptr;
    }

    // Within attribute values the parser drops, without a word, a reference to an entity that is
    // declared nowhere it read when the document has an external DTD or parameter entities. Such a
    // reference is found in the start tag's own bytes and fails the file, as it does in element text.
    bool UnresolvedInAttributes(std::string& entity)
    {
        int offset = 0, size = 0;
        const char* buffer = XML_GetInputContext(m_parser, &offset, &size);
        const int count = XML_GetCurrentByteCount(m_parser);
        std::vector<std::string> seen;
        if (buffer && count > 0 && offset >= 0 && offset + count <= size)
            return Unresolved(TagAsUtf8(buffer + offset, static_cast<std::size_t>(count)), entity, seen);
        // The tag comes from an entity's replacement text, which entity the parser does not say: every
        // declared entity that holds markup is checked, once.
        if (m_markupEntitiesChecked) return false;
        m_markupEntitiesChecked = true;
        for (const auto& e : m_internalEntities)
            if (e.second.find('<') != std::string::npos && Unresolved(e.second, entity, seen)) return true;
        return false;
    }

    // The first reference in `text` to an entity that is neither predefined nor declared with a value,
    // following declared entities' replacement texts (which are parsed again where they are used).
    bool Unresolved(std::string_view text, std::string& entity, std::vector<std::string>& seen)
    {
        for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
            if (at + 1 < text.size() && text[at + 1] == '#') continue;
            const std::size_t end = text.find(';', at);
            if (end == std::string_view::npos) return false;
            const std::string name(text.substr(at + 1, end - at - 1));
            if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") continue;
            auto declared = m_internalEntities.find(name);
            if (declared == m_internalEntities.end()) {
                entity = name;
                return true;
            }
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            if (Unresolved(declared->second, entity, seen)) return true;
        }
        return false;
    }

    // The start tag's bytes as UTF-8 enough for finding references: UTF-16 is decoded, other encodings
    // keep their bytes (references are ASCII in every encoding the reader accepts).
    std::string TagAsUtf8(const char* bytes, std::size_t n) const
    {
        if (m_utf16 == 0) return std::string(bytes, n);
        std::string out;
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            const unsigned unit = m_utf16 > 0 ? (a << 8 | b) : (b << 8 | a);
            out += unit < 0x80 ? static_cast<char>(unit) : '\x80';  // a non-ASCII unit never forms a reference's syntax
        }
        return out;
    }

public:
    // +1 big-endian UTF-16, -1 little-endian, 0 any other encoding; found from the document's start.
    void SetUtf16(int order)
    {
        m_utf16 = order;
        if (order != 0) m_positions.Invalidate();
    }
    LinePositions& Positions() { return m_positions; }

private:
    void OnStartElement(const XML_Char* name, const XML_Char** atts)
    {
        if (m_open.size() >= kMaxXmlNestingDepth) {
            Abort("elements nested deeper than " + std::to_string(kMaxXmlNestingDepth) + " levels");
            return;
        }
        std::string unresolved;
        if (m_entitiesUncertain && atts && atts[0] && UnresolvedInAttributes(unresolved)) {
            // The start tag holding the reference is not open yet: name it, not the element around it.
            m_abortElement = name;
            Abort("entity &" + unresolved + "; cannot be resolved: external definitions are not read");
            return;
        }
        EndText();
        std::size_t count = 0;
        for (const XML_Char** a = atts; a && a[0]; a += 2) ++count;
        if (count > kMaxAttributes) {  // more than a file the reader reads can hold; a node cannot say it
            Abort("more than " + std::to_string(kMaxAttributes) + " attributes");
            return;
        }
        XmlNode* node = NewNode(XmlNode::ELEMENT, count);
        m_tree.SetText(node, name);
        XmlAttribute* attributes = XmlTree::AttributesOf(node);
        for (std::size_t i = 0; i < count; ++i) m_tree.SetAttribute(attributes[i], atts[2 * i], atts[2 * i + 1]);
        if (m_open.empty()) {
            m_tree.SetRoot(node);
        } else {
            Append(node);
        }
        m_open.push_back(OpenElement{node, nullptr});
        m_tree.NoteDepth(m_open.size());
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
            m_text = NewNode(XmlNode::TEXT);
            Append(m_text);
        }
        m_pending.Append(s, static_cast<std::size_t>(len));
    }

    void OnStartCdata()
    {
        EndText();
        if (m_open.empty()) return;
        m_text = NewNode(XmlNode::CDATA_SECTION);
        Append(m_text);
    }

    void AddLeaf(XmlNode::Kind kind, const char* name, const char* value)
    {
        // Inside a CDATA section expat reports no comment or instruction, so this only ends a text node.
        EndText();
        if (m_open.empty()) return;  // before or after the root element: not part of the walk
        XmlNode* node = NewNode(kind);
        if (kind == XmlNode::COMMENT) {
            m_tree.SetText(node, value ? value : "");
        } else {
            m_tree.SetInstruction(node, name, value ? value : "");
        }
        m_tree.CountText(node->Value().size());
        Append(node);
    }

    XML_Parser m_parser;
    XmlTree& m_tree;
    struct OpenElement {
        XmlNode* node;
        XmlNode* last;  // its last child so far
    };
    std::vector<OpenElement> m_open;  // the open elements, innermost at the back
    XmlNode* m_text = nullptr;     // text or CDATA node that further character data extends
    PendingText m_pending;         // m_text's value so far
    std::string m_abortMessage;
    std::string m_abortElement;  // set when the failing element is not among the open ones
    std::string m_doctypeSystemId;
    std::set<std::string> m_externalParameterIds;
    std::map<std::string, std::string> m_internalEntities;  // declared general entities with their value
    bool m_markupEntitiesChecked = false;
    bool m_entitiesUncertain = false;  // an external DTD or parameter entities: undeclared is no parse error
    int m_utf16 = 0;
    LinePositions m_positions;
    bool m_stopped = false;  // parsing stopped: the open elements stay as they were for the error
};

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

XmlTree::XmlTree(std::size_t documentSize)
    // A tenth of the document's size, at least 64 KiB and at most 4 MiB: a tree takes several times its
    // document, so the blocks are few, and the unused rest of the last one is small beside the tree.
    : m_blockSize(std::min<std::size_t>(std::max<std::size_t>(documentSize / 10, 64 * 1024), 4 * 1024 * 1024))
{
}

XmlTree::~XmlTree()
{
    for (char* block : m_blocks) std::free(block);
}

void XmlTree::SetInstruction(XmlNode* node, std::string_view target, std::string_view data)
{
    std::string text(target);
    text += '\0';
    text += data;
    SetText(node, text);
}

std::unique_ptr<XmlTree> ParseXmlDocument(const XmlPieceReader& read, std::size_t size, XmlParseError& error)
{
    error = XmlParseError();
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        error.message = "out of memory";
        return nullptr;
    }
    XML_Parser p = parser.get();
    std::unique_ptr<XmlTree> tree(new XmlTree(size));
    TreeBuilder builder(p, *tree);
    XML_SetUserData(p, &builder);
    // Parameter entities are parsed so that a reference to one is seen: an internal one expands (within
    // the amplification limit), an external one fails the file (ExternalEntityRef).
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
    XML_SetStartDoctypeDeclHandler(p, TreeBuilder::StartDoctype);
    XML_SetEntityDeclHandler(p, TreeBuilder::EntityDecl);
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

    // The bytes are read straight into the parser's own buffer: the size the document is expected to
    // have (and one byte more, to see its end) at once, so that a document that keeps its size is parsed
    // in one final call, in which the parser keeps no count of lines and columns (the nodes take theirs
    // from LinePositions); whatever follows, in pieces.
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t want = std::min<std::size_t>(size, kMaxReadFileBytes) + 1;
    unsigned char head[2];  // the document's first two bytes: UTF-16 or not
    std::size_t headSize = 0;
    bool ok = true;
    for (bool end = false; !end;) {
        char* buffer = static_cast<char*>(XML_GetBuffer(p, static_cast<int>(want)));
        if (!buffer) {
            ok = false;
            break;
        }
        std::size_t n = 0;
        while (n < want) {
            std::size_t got = 0;
            errno = 0;
            if (!read(buffer + n, want - n, got)) {
                const int why = errno;
                error.message = DescribeReadFailure(why);
                return nullptr;
            }
            if (got == 0) {
                end = true;
                break;
            }
            n += got;
        }
        for (std::size_t i = 0; i < n && headSize < 2; ++i) {
            head[headSize++] = static_cast<unsigned char>(buffer[i]);
            if (headSize < 2) continue;
            const unsigned char a = head[0], b = head[1];
            if ((a == 0xFE && b == 0xFF) || (a == 0 && b != 0)) builder.SetUtf16(1);
            if ((a == 0xFF && b == 0xFE) || (a != 0 && b == 0)) builder.SetUtf16(-1);
        }
        // A document of one byte, or whose first two are zero, is no UTF-8 the positions can count.
        if (headSize < 2 || head[0] == 0) builder.Positions().Invalidate();
        builder.Positions().Scan(buffer, n);
        if (end) builder.Positions().Scan(buffer, 0);
        if (XML_ParseBuffer(p, static_cast<int>(n), end ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        want = kPiece;
    }

    if (!ok) {
        error.message = builder.AbortMessage();
        if (error.message.empty()) error.message = XML_ErrorString(XML_GetErrorCode(p));
        error.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(p));
        error.column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(p)) + 1;
        error.element = builder.InnermostElement();
        return nullptr;
    }
    if (!tree->HasRoot()) {  // expat refuses a document without an element; kept in case
        error.message = "no element";
        return nullptr;
    }
    return tree;
}

std::unique_ptr<XmlTree> ParseXmlDocument(const std::string& document, XmlParseError& error)
{
    std::size_t at = 0;
    return ParseXmlDocument(
        [&](char* buffer, std::size_t size, std::size_t& read) {
            read = std::min(size, document.size() - at);
            std::memcpy(buffer, document.data() + at, read);
            at += read;
            return true;
        },
        document.size(), error);
}

}  // namespace platform
}  // namespace VTL
