/*
 * Points out likely mistakes in a configuration that was read, and explains why one failed to
 * load. The two tasks have separate entry points: LintConfiguration walks the tree once with a
 * Linter, while ExplainLoadError starts from a load error and looks for its cause in the tree, or
 * in the bare text when there is no tree. Both compare names with the table behind ConfigElements
 * and FindConfigElement, and take their spelling suggestions from ClosestName. The tree gives
 * positions of elements but the messages aim at attributes, so Positions and AttributeOffsets read
 * the start tag again in the source text. That source must therefore be the very text the tree was
 * read from. Nothing is printed here: diagnostics are returned, and FormatDiagnostic makes a line
 * of one.
 */
#include "cli/lint.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "config/config_words.h"
#include "config/convert.h"
#include "config/xml_tree.h"
#include "common/text.h"

namespace VTL {
namespace cli {

namespace {

using platform::XmlNode;

// Edits between two words, a swap of two neighbouring letters counting as one.
std::size_t Distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the number of edits between the first i letters of `a` and the first j of `b`.
    // Row 0 and column 0 stand for an empty word, hence the one extra row and column. The answer
    // for the whole words ends up in the last cell.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The last two letters of both prefixes are the same pair swapped, so one edit on top
            // of the cell two back in each word is enough. "itme" against "item" gives d[2][2] + 1
            // = 1 here, where two replacements would cost 2. The tests on i and j keep the indexes
            // from running below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

// Empty when no candidate is close, so callers can append the result to a message without a test.
// Linter::Suggest differs in that it then lists the permitted words.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates)
{
    const std::string close = ClosestName(word, candidates);
    return close.empty() ? std::string() : "; did you mean '" + close + "'?";
}

std::vector<std::string> ElementNames()
{
    std::vector<std::string> names;
    for (const ConfigElementSpec& e : ConfigElements()) names.push_back(e.name);
    return names;
}

std::vector<std::string> AttributeNames(const ConfigElementSpec& known)
{
    std::vector<std::string> names;
    for (const ConfigAttributeSpec& a : known.attributes) names.push_back(a.name);
    return names;
}

// The match is exact, including case: "Period" is not found as "period" and so goes on to the
// spelling suggestions. Null means the element has no such attribute.
const ConfigAttributeSpec* FindAttributeSpec(const ConfigElementSpec& known, std::string_view name)
{
    for (const ConfigAttributeSpec& a : known.attributes)
        if (name == a.name) return &a;
    return nullptr;
}

// An absent attribute and an empty one are different answers. Test relies on this: title="" still
// counts as a title, while Item tests for an empty translation_id itself.
std::optional<std::string_view> Attribute(const XmlNode& node, const char* name)
{
    return node.Attributes().Find(name);
}

// The elements that ExplainLoadError tells the user to put inside a <rule>. A new kind of check
// element has to be added here to get that note.
bool IsCheck(std::string_view name)
{
    return name == "registry_check" || name == "target_registry_check" || name == "resource_check" ||
           name == "rio_check" || name == "file_check";
}

// Byte offsets of line starts, to turn a (line, column) into an offset and back. The starts are found
// when first asked for: most files get no warning, and a large file has many lines.
class Positions {
public:
    explicit Positions(const std::string& source) : m_source(source) {}
    // npos when the position lies outside the text.
    std::size_t Offset(unsigned long line, unsigned long column) const
    {
        const std::vector<std::size_t>& starts = Starts();
        if (line == 0 || line > starts.size() || column == 0) return std::string::npos;
        const std::size_t at = starts[line - 1] + column - 1;
        return at < m_source.size() ? at : std::string::npos;
    }
    void At(std::size_t offset, unsigned long& line, unsigned long& column) const
    {
        const std::vector<std::size_t>& starts = Starts();
        const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        line = static_cast<unsigned long>(it - starts.begin());
        column = static_cast<unsigned long>(offset - *(it - 1) + 1);
    }

private:
    // Fills the cache from a const method, so even const use of one object must not be shared
    // between threads without a lock. The reference stays valid as long as the object does.
    const std::vector<std::size_t>& Starts() const
    {
        if (m_starts.empty()) {
            m_starts.push_back(0);
            for (std::size_t i = m_source.find('\n'); i != std::string::npos; i = m_source.find('\n', i + 1))
                m_starts.push_back(i + 1);
        }
        return m_starts;
    }

    // Held by reference: the text must outlive this object, and must not change once the line
    // starts have been found, as they are not found again.
    const std::string& m_source;
    mutable std::vector<std::size_t> m_starts;  // never empty once found: the first line starts at 0
};

// Bytes from 0x80 up count as part of a name, which keeps a name with UTF-8 letters in one piece.
// The cast matters: isalnum is undefined for the negative values a plain char can hold.
bool NameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
           (static_cast<unsigned char>(c) & 0x80);
}

// The attributes of the start tag at `offset` ('<'), by name, with their offsets.
std::map<std::string, std::size_t> AttributeOffsets(const std::string& s, std::size_t offset)
{
    std::map<std::string, std::size_t> found;
    // An offset of npos, as Positions::Offset gives for a position outside the text, also ends
    // here. The empty map makes callers fall back to the position of the element. For "<item
    // period=\"2\">" at offset 0 the result is period at 6.
    if (offset >= s.size() || s[offset] != '<') return found;
    std::size_t i = offset + 1;
    while (i < s.size() && NameChar(s[i])) ++i;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size() || s[i] == '>' || s[i] == '/') break;
        const std::size_t start = i;
        while (i < s.size() && NameChar(s[i])) ++i;
        // Something other than a name stands where an attribute should begin. The scan stops and
        // keeps the attributes found so far.
        if (i == start) break;
        // emplace keeps the first entry, so a name given twice maps to its first place.
        found.emplace(s.substr(start, i - start), start);
        while (i < s.size() && s[i] != '"' && s[i] != '\'' && s[i] != '>') ++i;
        if (i >= s.size() || s[i] == '>') break;
        // The value is jumped over as a whole, up to the same kind of quote that opened it. A '>'
        // or a word inside it is thus not taken for the tag's end or for an attribute: in a="x >
        // y" b='1' the scan finds a and b.
        const char quote = s[i];
        const std::size_t close = s.find(quote, i + 1);
        if (close == std::string::npos) break;
        i = close + 1;
    }
    return found;
}

// The first enabled item with a given translation id, kept so that the warning on a later one can
// name its line.
struct ItemSeen {
    std::string id;
    unsigned long line = 0;
    unsigned long column = 0;
};

// Meant for one walk over one document. The ids and titles seen gather in the maps across the
// whole tree, so a second walk with the same object would report the elements of the first as
// duplicates. The source is held by reference and must outlive the object.
class Linter {
public:
    Linter(const std::string& source) : m_source(source), m_positions(source) {}

    // `inItem` and `enabled` are passed by value, so a change made for an item reaches its
    // descendants but not its siblings. Children of unknown elements are walked too, in the same
    // state, so a check below a misspelt element still gets its warnings.
    void Walk(const XmlNode& node, bool inItem, bool enabled)
    {
        if (node.kind != XmlNode::ELEMENT) return;
        const std::string_view name = node.Name();
        const ConfigElementSpec* known = FindConfigElement(name);
        if (!known) {
            UnknownElement(node, inItem);
        } else {
            if (name == "item") {
                // The nested item itself gets no warnings about its id, period or attributes. Its
                // children are still walked, under the enabled state of the outer item.
                if (inItem) {
                    for (const XmlNode* child : node.Children()) Walk(*child, inItem, enabled);
                    return;  // the load fails there: items do not nest
                }
                const std::optional<std::string_view> enable = Attribute(node, "enable");
                // Only the exact word "false" disables an item. "False" or "0" leaves it enabled,
                // which is what the ENABLE_FLAG warning in Attributes tells the user.
                enabled = !(enable && IsFalseDisable(*enable));
                Item(node, *known, enabled);
                inItem = true;
            }
            Attributes(node, *known);
            if (name == "test") Test(node, enabled);
        }
        for (const XmlNode* child : node.Children()) Walk(*child, inItem, enabled);
    }

    // In the order of the walk, an element's own warnings before those of its children. They are
    // not sorted by position: for an item, the warnings from Item come before those from
    // Attributes, wherever they point.
    std::vector<LintDiagnostic> diagnostics;

private:
    static bool IsFalseDisable(std::string_view value) { return value == "false"; }

    void Warn(unsigned long line, unsigned long column, const std::string& message)
    {
        LintDiagnostic d;
        d.line = line;
        d.column = column;
        d.message = message;
        diagnostics.push_back(d);
    }
    void WarnAt(const XmlNode& node, const std::string& message) { Warn(node.line, node.column, message); }
    // At the attribute's name when the source shows it, else at its element.
    void WarnAtAttribute(const XmlNode& node, const std::string& attribute, const std::string& message)
    {
        // The tree gives only the place of the element, so its start tag is scanned again for the
        // attribute. This is done once per warning and costs nothing for a file without any.
        const std::size_t tag = m_positions.Offset(node.line, node.column);
        const auto offsets = AttributeOffsets(m_source, tag);
        const auto it = offsets.find(attribute);
        if (it == offsets.end()) return WarnAt(node, message);
        unsigned long line = 0, column = 0;
        m_positions.At(it->second, line, column);
        Warn(line, column, message);
    }

    void UnknownElement(const XmlNode& node, bool inItem)
    {
        const std::string name(node.Name());
        // Inside an item an unknown element is reported even when no known name is close to it.
        // Outside one, the close name decides whether there is a warning at all.
        const std::string close = ClosestName(name, ElementNames());
        // Outside items, elements of one's own may group items (docs/configuration.md); a name close to
        // a known one is still worth a word.
        if (!inItem && close.empty()) return;
        std::string message = "unknown element <" + name + ">: the reader does not act on it";
        if (!close.empty()) message += "; did you mean <" + close + ">?";
        else message += " (what it holds is read as if it were not there)";
        WarnAt(node, message);
    }

    // Looks up each attribute as written in the element's table and lets its kind choose the
    // check. A kind added to ConfigValueKind needs a case in the switch below, and one in
    // ConversionProblem if its conversion can fail.
    void Attributes(const XmlNode& node, const ConfigElementSpec& known)
    {
        const std::string_view element = node.Name();
        for (const auto& attribute : node.Attributes()) {
            const ConfigAttributeSpec* a = FindAttributeSpec(known, attribute.first);
            // Text and seconds have nothing to warn about (a value that does not convert fails the load).
            if (a && (a->kind == ConfigValueKind::TEXT || a->kind == ConfigValueKind::SECONDS)) continue;
            const std::string name(attribute.first);
            const std::string value(attribute.second);
            if (!a) {
                if (element == kConfigurationRootName) continue;  // the root's attributes are ignored by design
                WarnAtAttribute(node, name,
                                "unknown attribute '" + name + "' of <" + std::string(element) + "> is ignored" +
                                    DidYouMean(name, AttributeNames(known)));
                continue;
            }
            // The attribute as written, for the warnings (made only for one).
            const auto w = [&name, &value] { return name + "=\"" + value + "\""; };
            // Which form a case uses matters. Flags, LED indicators and rule logics are compared
            // as written, so "yes " with a space is warned about. Sample-list actions, test logics
            // and test types are compared trimmed, so spaces around them are accepted.
            const std::string trimmed = XML::TrimConversionSpace(value);
            switch (a->kind) {
            case ConfigValueKind::TEXT:
            case ConfigValueKind::SECONDS:
                break;  // a value that does not convert fails the load, with a note
            case ConfigValueKind::UNSIGNED:
                // The conversion takes a minus sign and wraps: "-1" is 4294967295.
                if (!trimmed.empty() && trimmed[0] == '-') {
                    try {
                        WarnAtAttribute(node, name,
                                        w() + " is read as " + std::to_string(XML::LexicalCast<unsigned int>(value)) +
                                            ": give a whole number of 0 or more");
                    } catch (const boost::bad_lexical_cast&) {
                        // fails the load, with a note
                    }
                }
                break;
            case ConfigValueKind::TRUE_FLAG:
                // Differences in case alone also get a suggestion: "True" leads to 'true'. For "1"
                // there is none, as it is 4 edits away from "true" and only 1 is allowed for so
                // short a word.
                if (value != "true" && value != "false")
                    WarnAtAttribute(node, name, w() + " is read as false: the flag's words are 'true' and 'false'" +
                                                    DidYouMean(value, {"true", "false"}));
                break;
            case ConfigValueKind::YES_FLAG:
                if (value != "yes" && value != "no")
                    WarnAtAttribute(node, name, w() + " is read as no: the flag's words are 'yes' and 'no'" +
                                                    DidYouMean(value, {"yes", "no"}));
                break;
            case ConfigValueKind::ENABLE_FLAG:
                if (value != "true" && value != "false")
                    WarnAtAttribute(node, name, w() + " leaves the item enabled: only 'false' disables it" +
                                                    DidYouMean(value, {"true", "false"}));
                break;
            case ConfigValueKind::ABSOLUTE_FLAG:
                if (value != "absolute" && value != "relative")
                    WarnAtAttribute(node, name,
                                    w() + " gives the relative comparison: the words are 'absolute' and 'relative'" +
                                        DidYouMean(value, {"absolute", "relative"}));
                break;
            case ConfigValueKind::SAMPLE_LIST_ACTION:
                // Empty values and values of several words are left out here because they do not
                // convert at all. They fail the load, and ConversionProblem then explains them as
                // "not one word".
                if (!trimmed.empty() && trimmed.find_first_of(" \t\n\v\f\r") == std::string::npos &&
                    !SampleListErrorActionFromWord(trimmed).Known())
                    WarnAtAttribute(node, name,
                                    w() + " is not a sample-list action and is read as NONE" +
                                        Suggest(trimmed, SampleListErrorActionWords()));
                break;
            case ConfigValueKind::LED_INDICATOR: {
                // Filled by the lookup but not used; only whether the word was found matters.
                std::uint32_t code = 0;
                if (!LedIndicatorFromWord(value, code))
                    WarnAtAttribute(node, name,
                                    w() + " is not an LED indicator and is read as " + kDefaultLedIndicatorWord +
                                        Suggest(value, LedIndicatorWords()));
                break;
            }
            case ConfigValueKind::RULE_LOGIC: {
                static const std::vector<std::string> words = RuleLogicWords();
                if (std::find(words.begin(), words.end(), value) == words.end())
                    WarnAtAttribute(node, name,
                                    w() + " is not a rule logic and is read as " + kDefaultRuleLogicText +
                                        Suggest(value, words));
                break;
            }
            case ConfigValueKind::ION_MODE_LIST:
            case ConfigValueKind::DUAL_ION_MODE_LIST:
                ModeList(node, name, value, a->kind == ConfigValueKind::ION_MODE_LIST);
                break;
            case ConfigValueKind::TEST_LOGIC:
                if (!trimmed.empty() && !TestLogicFromWord(trimmed).Known())
                    WarnAtAttribute(node, name, w() + " is not a test logic" + Suggest(trimmed, TestLogicWords()));
                break;
            case ConfigValueKind::TEST_TYPE:
                if (!trimmed.empty() && !TestTypeFromWord(trimmed).Known())
                    WarnAtAttribute(node, name, w() + " is not a test type" + Suggest(trimmed, TestTypeWords()));
                break;
            case ConfigValueKind::SETTLE_SECONDS:
                // The number itself is dropped, only whether the conversion throws counts. Unlike
                // other values that do not convert, this one does not fail the load, so a warning
                // is the only sign the user gets.
                try {
                    XML::LexicalCast<unsigned int>(value);
                } catch (const boost::bad_lexical_cast&) {
                    WarnAtAttribute(node, name,
                                    w() + " is not a whole number of seconds and counts as 0 (no settle window)");
                }
                break;
            }
        }
    }

    // "; did you mean 'X'?", or the list of words when none is close.
    static std::string Suggest(const std::string& word, const std::vector<std::string>& words)
    {
        const std::string close = ClosestName(word, words);
        if (!close.empty()) return "; did you mean '" + close + "'?";
        return " (the words are " + Joined(words) + ")";
    }

    // `single` chooses between the ion modes and the dual ion modes, both for the lookup and for
    // the words offered. A list that cannot be split, or that has an empty item, gets no warnings,
    // since the load error covers it.
    void ModeList(const XmlNode& node, const std::string& name, const std::string& value, bool single)
    {
        std::vector<std::string> items;
        try {
            items = XML::SplitList(value);
        } catch (const std::exception&) {
            return;  // the load fails with the list error
        }
        const std::vector<std::string> words = single ? InstrumentIonModeWords() : MultipleIonModeWords();
        bool any = false;
        std::vector<std::string> unknown;
        // The whole list is sorted into known and unknown before any warning is written, because
        // the text depends on `any`. One unknown word beside a known one is merely skipped; if
        // none is known, each warning adds that the rule applies in every mode.
        for (const std::string& item : items) {
            const std::string word = XML::TrimConversionSpace(item);
            if (word.empty()) return;  // an empty item fails the load
            const bool known = single ? InstrumentIonModeFromWord(word).Known() : MultipleIonModeFromWord(word).Known();
            if (known) any = true;
            else unknown.push_back(word);
        }
        for (const std::string& word : unknown) {
            std::string message = "'" + word + "' in " + name + " is not " + (single ? "an ion mode" : "a dual ion mode") +
                                  " and is skipped";
            if (!any) message += ": no mode is recognised, so the rule applies in every mode";
            WarnAtAttribute(node, name, message + Suggest(word, words));
        }
    }

    // Searches at any depth, stops at the first match and does not test `node` itself. As `pred`
    // is a plain function pointer, a lambda passed here cannot capture anything.
    bool HasDescendant(const XmlNode& node, bool (*pred)(std::string_view)) const
    {
        for (const XmlNode* child : node.Children()) {
            if (child->kind != XmlNode::ELEMENT) continue;
            if (pred(child->Name()) || HasDescendant(*child, pred)) return true;
        }
        return false;
    }

    // Makes two separate checks: an id shared with an earlier item, and a missing period. A
    // disabled item is left out of both, so it may share its id with an enabled one without a
    // warning.
    void Item(const XmlNode& node, const ConfigElementSpec& known, bool enabled)
    {
        if (!enabled) return;
        const std::optional<std::string_view> id = Attribute(node, "translation_id");
        if (id && !id->empty()) {
            const std::string key(*id);
            auto it = m_ids.find(key);
            if (it != m_ids.end()) {
                WarnAtAttribute(node, "translation_id",
                                "translation id '" + key + "' is also the id of the item at line " +
                                    std::to_string(it->second.line) +
                                    ": the two share their texts and the host cannot tell them apart");
            } else {
                m_ids[key] = ItemSeen{key, node.line, node.column};
            }
        }
        // Presence is enough here: even an empty period ends the check, as its value is the
        // concern of the conversion.
        if (Attribute(node, "period")) return;
        // Scan-start items read what a scan depends on; one that reads live values, or whose period is
        // misspelt, was probably meant to be periodic.
        std::string misspelt;
        // Only attributes unknown to the item are candidates, so a valid name that resembles
        // "period" is not blamed. "perod" is one edit from "period" and is accepted; if several
        // names are close, the last one is reported.
        for (const auto& a : node.Attributes()) {
            const std::string n(a.first);
            if (!FindAttributeSpec(known, n) && ClosestName(n, {"period"}) == "period") misspelt = n;
        }
        // Either attribute shows that the item is meant for the start of a scan, so reading live
        // values there is no reason to warn. A misspelt period is reported all the same.
        const bool startUse = Attribute(node, "sl_start_error_action") || Attribute(node, "tv_start_error_action");
        const bool live = HasDescendant(node, [](std::string_view n) { return n == "rio_check" || n == "resource_check"; });
        if (!misspelt.empty() || (live && !startUse)) {
            std::string message = "item '" + (id ? std::string(*id) : std::string()) +
                                  "' has no period, so it is checked only at the start of a scan";
            if (!misspelt.empty()) message += " ('" + misspelt + "' is not 'period')";
            else message += ", though it reads live values";
            message += "; add period=\"SECONDS\" to check it periodically";
            WarnAt(node, message);
        }
    }

    // Handles the pair of configurable and title, with at most one warning per test. The warning
    // on an unused title is given only when configurable is absent altogether: a test marked
    // configurable="no" may keep its title in silence.
    void Test(const XmlNode& node, bool enabled)
    {
        const std::optional<std::string_view> configurable = Attribute(node, "configurable");
        const std::optional<std::string_view> title = Attribute(node, "title");
        const bool yes = configurable && *configurable == "yes";
        if (yes && !title) {
            WarnAtAttribute(node, "configurable",
                            "configurable test without a title is never registered; add title=\"NAME\"");
        } else if (title && !yes && !(configurable && *configurable != "yes")) {
            // (a configurable word other than yes already has its warning)
            WarnAtAttribute(node, "title",
                            "title '" + std::string(*title) +
                                "' is unused: the test is registered only with configurable=\"yes\"");
        } else if (yes && title && enabled) {
            // Titles are compared over the whole document, not per item, and only for tests in
            // enabled items. The stored line stays that of the first test, so each later one with
            // the title refers back to it.
            const std::string key(*title);
            auto it = m_titles.find(key);
            if (it != m_titles.end())
                WarnAtAttribute(node, "title",
                                "configurable test '" + key + "' is also the title of the test at line " +
                                    std::to_string(it->second) + ": this one replaces it");
            else m_titles[key] = node.line;
        } else if (yes && title && !enabled) {
            WarnAtAttribute(node, "configurable",
                            "configurable test '" + std::string(*title) +
                                "' is in a disabled item and is never registered");
        }
    }

    const std::string& m_source;
    Positions m_positions;
    std::map<std::string, ItemSeen> m_ids;
    std::map<std::string, unsigned long> m_titles;
};

// Finds the element that starts exactly at the position, parents before children. On success
// `path` holds the elements from the root down to and including the one found; on failure each
// level removes its own entry, so `path` is as it was.
const XmlNode* FindElement(const XmlNode& node, unsigned long line, unsigned long column,
                           std::vector<const XmlNode*>& path)
{
    if (node.kind != XmlNode::ELEMENT) return nullptr;
    path.push_back(&node);
    if (node.line == line && node.column == column) return &node;
    for (const XmlNode* child : node.Children())
        if (const XmlNode* found = FindElement(*child, line, column, path)) return found;
    path.pop_back();
    return nullptr;
}

LintDiagnostic Note(unsigned long line, unsigned long column, const std::string& message)
{
    LintDiagnostic d;
    d.severity = LintDiagnostic::NOTE;
    d.line = line;
    d.column = column;
    d.message = message;
    return d;
}

// Why a value of `kind` does not convert as the reader converts it; empty when it does.
std::string ConversionProblem(ConfigValueKind kind, const std::string& value)
{
    // Runs the conversion for the kind, drops its result and lets the exception speak. Kinds
    // without a case here cannot fail in this function and give an empty answer.
    try {
        switch (kind) {
        case ConfigValueKind::SECONDS:
            XML::LexicalCast<double>(value);
            return std::string();
        case ConfigValueKind::UNSIGNED:
            XML::LexicalCast<unsigned int>(value);
            return std::string();
        case ConfigValueKind::SAMPLE_LIST_ACTION:
            XML::LexicalCast<ConfigWord<SampleListErrorActions>>(value);
            return std::string();
        case ConfigValueKind::ION_MODE_LIST:
        case ConfigValueKind::DUAL_ION_MODE_LIST:
            for (const std::string& item : XML::SplitList(value)) {
                if (kind == ConfigValueKind::ION_MODE_LIST) XML::LexicalCast<ConfigWord<InstrumentIonMode>>(item);
                else XML::LexicalCast<ConfigWord<MultipleIonMode>>(item);
            }
            return std::string();
        default:
            return std::string();
        }
    } catch (const boost::bad_lexical_cast&) {
        // This handler must stay before the one for std::exception, which is a base class of
        // bad_lexical_cast and would otherwise take these errors as well. Of the kinds converted
        // above, only the two mode lists reach the default.
        switch (kind) {
        case ConfigValueKind::SECONDS: return "is not a number of seconds";
        case ConfigValueKind::UNSIGNED: return "is not a whole number of 0 or more";
        case ConfigValueKind::SAMPLE_LIST_ACTION:
            return "is not one word: leave the attribute out for the default, or give one of " +
                   Joined(SampleListErrorActionWords());
        default: return "holds an empty item or one of several words: separate the modes with single commas";
        }
    } catch (const std::exception& e) {
        return std::string("is not a list the reader can split (") + e.what() + ")";
    }
}

// The open elements of the text before `offset`, and the tag `offset` lies in (its name and start),
// for a file that is not well-formed. Skips comments, CDATA, processing instructions, declarations and
// quoted values.
struct OpenElement {
    std::string name;
    // Where the tag's '<' is. In `inTag`, npos says that the position lies in no tag.
    std::size_t offset;
};

// Adds to `open`, so callers pass it empty; the innermost element is last. For <a><b x=">"/><c>
// with `limit` at the end of the text, `open` becomes a, c: the quoted '>' does not end the tag of
// b, and b closes itself.
void ScanTags(const std::string& s, std::size_t limit, std::vector<OpenElement>& open, OpenElement& inTag)
{
    inTag = OpenElement{std::string(), std::string::npos};
    std::size_t i = 0;
    while (i < limit && i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // When the closing mark is missing, the rest of the text counts as skipped, which ends the
        // loop.
        auto skipTo = [&](const char* end) {
            const std::size_t at = s.find(end, i);
            i = at == std::string::npos ? s.size() : at + std::string(end).size();
        };
        // Comments and CDATA must be tested before the plain "<!", which matches them too and
        // would stop at the first '>' inside, as in <!-- a > b -->.
        if (s.compare(i, 4, "<!--") == 0) { skipTo("-->"); continue; }
        if (s.compare(i, 9, "<![CDATA[") == 0) { skipTo("]]>"); continue; }
        if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) { skipTo(">"); continue; }
        const std::size_t start = i;
        const bool end = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t j = i + (end ? 2 : 1);
        const std::size_t nameStart = j;
        while (j < s.size() && NameChar(s[j])) ++j;
        const std::string name = s.substr(nameStart, j - nameStart);
        // To the tag's end, past quoted values.
        char quote = 0;
        while (j < s.size()) {
            if (quote) {
                if (s[j] == quote) quote = 0;
            } else if (s[j] == '"' || s[j] == '\'') {
                quote = s[j];
            } else if (s[j] == '>') {
                break;
            }
            ++j;
        }
        // The tag reaches `limit`, so the position lies in it. Returning before `open` is touched
        // matters for a mismatched end tag: whether the position is at its "</" or at its name,
        // the last entry of `open` is still the element that should have been closed first.
        if (j >= limit) {
            inTag = OpenElement{name, start};
            return;
        }
        const bool empty = j > 0 && s[j - 1] == '/';
        if (end) {
            // The name is not compared: an end tag closes whatever is innermost. That is right as
            // long as the text before `limit` is balanced, which holds up to the first mismatch a
            // parser reports.
            if (!open.empty()) open.pop_back();
        } else if (!empty) {
            open.push_back(OpenElement{name, start});
        }
        i = j + 1;
    }
}

}  // namespace

std::string ClosestName(const std::string& word, const std::vector<std::string>& candidates)
{
    if (word.empty()) return std::string();
    const std::string lower = AsciiLower(word);
    // A difference in case alone wins over any count of edits, so this pass goes over all
    // candidates before the distances are tried.
    for (const std::string& c : candidates)
        if (c != word && AsciiLower(c) == lower) return c;
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        // The word is itself a candidate, so there is nothing to suggest. The result is therefore
        // never the word that was passed in.
        if (c == word) return std::string();
        const std::size_t d = Distance(lower, AsciiLower(c));
        // A third of the shorter word may differ, rounded down, but at least one edit is allowed
        // so that short words get help too. "logc" against "logic" allows max(1, 4 / 3) = 1 and is
        // 1 away, so it is accepted.
        const std::size_t allowed = std::max<std::size_t>(1, std::min(word.size(), c.size()) / 3);
        // The comparison is strict, so of two equally close candidates the earlier one wins and
        // the order of the list matters.
        if (d <= allowed && (best.empty() || d < bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<LintDiagnostic> LintConfiguration(const platform::XmlTree& tree, const std::string& source)
{
    Linter linter(source);
    // The walk begins outside any item and enabled, so a test that stands outside an item is
    // treated as enabled. A tree without a root gives no diagnostics.
    if (tree.HasRoot()) linter.Walk(tree.Root(), false, true);
    return linter.diagnostics;
}

// Returns only additional notes, not the error itself, and none when the cause is not recognised.
// A null `tree` means there is only the text to go by. Causes are recognised by the wording of
// error.message, so a change to that wording silently loses the note.
std::vector<LintDiagnostic> ExplainLoadError(const XML::LoadError& error, const platform::XmlTree* tree,
                                             const std::string& source)
{
    std::vector<LintDiagnostic> notes;
    if (error.kind == XML::LoadError::NONE) return notes;
    Positions positions(source);

    if (!tree) {
        if (source.empty() || source.find('\0') != std::string::npos) return notes;  // unread, or UTF-16
        const std::size_t at = positions.Offset(error.line, error.column);
        if (at == std::string::npos) return notes;
        std::vector<OpenElement> open;
        OpenElement inTag;
        ScanTags(source, at, open, inTag);
        unsigned long line = 0, column = 0;
        if (error.message.find("duplicate attribute") != std::string::npos && inTag.offset != std::string::npos) {
            std::size_t end = at;
            while (end < source.size() && NameChar(source[end])) ++end;
            // The name is read from the text at the error position. If no name stands there it is
            // empty, and the note goes without it.
            const std::string attribute = source.substr(at, end - at);
            positions.At(inTag.offset, line, column);
            notes.push_back(Note(line, column,
                                 "attribute " + (attribute.empty() ? std::string() : "'" + attribute + "' ") +
                                     "is given twice in <" + inTag.name + ">, whose tag starts here; keep one"));
        } else if (error.message.find("mismatched tag") != std::string::npos && !open.empty()) {
            const OpenElement& innermost = open.back();
            // The position is that of the end tag's name, or of its "</".
            std::size_t nameStart = at;
            if (source.compare(at, 2, "</") == 0) nameStart = at + 2;
            std::size_t j = nameStart;
            while (j < source.size() && NameChar(source[j])) ++j;
            const std::string endTag = source.substr(nameStart, j - nameStart);
            // The note points at the start tag left open, as the error already points at the end
            // tag. For <a><b></a> the innermost open element is b, so the note says that </a>
            // should close <b> and stands where <b> opens.
            positions.At(innermost.offset, line, column);
            notes.push_back(Note(line, column,
                                 (endTag.empty() ? std::string("the end tag") : "</" + endTag + ">") +
                                     " should close <" + innermost.name + ">, opened here; close <" +
                                     innermost.name + "> first"));
        }
        return notes;
    }

    std::vector<const XmlNode*> path;
    // Only an element that starts exactly at the error position is accepted; there is no search
    // for the nearest one, and without a match there are no notes.
    const XmlNode* node = tree->HasRoot() ? FindElement(tree->Root(), error.line, error.column, path) : nullptr;
    if (!node) return notes;
    const std::string element(node->Name());
    const ConfigElementSpec* known = FindConfigElement(element);
    const std::size_t tag = positions.Offset(node->line, node->column);
    const auto offsets = AttributeOffsets(source, tag);
    auto attributeNote = [&](const std::string& name, const std::string& message) {
        unsigned long line = node->line, column = node->column;
        const auto it = offsets.find(name);
        if (it != offsets.end()) positions.At(it->second, line, column);
        notes.push_back(Note(line, column, message));
    };

    const std::string& m = error.message;
    if (m.find("Root node mismatch") != std::string::npos) {
        notes.push_back(Note(node->line, node->column,
                             std::string("the root element must be <") + kConfigurationRootName + ">"));
    } else if (known && (m.find("bad lexical cast") != std::string::npos || m.find("escape") != std::string::npos)) {
        // Goes through the attributes in the order of the table, not of the file, and stops after
        // the first whose value does not convert, so there is one note at most.
        for (const ConfigAttributeSpec& a : known->attributes) {
            const std::optional<std::string_view> value = Attribute(*node, a.name);
            if (!value) continue;
            const std::string problem = ConversionProblem(a.kind, std::string(*value));
            if (problem.empty()) continue;
            attributeNote(a.name, std::string(a.name) + "=\"" + std::string(*value) + "\" " + problem);
            break;
        }
    } else if (element == "test") {
        // The text may come in several pieces, for instance around a comment or a CDATA section,
        // so the direct pieces are joined before trimming.
        std::string text;
        for (const XmlNode* child : node->Children())
            if (child->kind == XmlNode::TEXT || child->kind == XmlNode::CDATA_SECTION) text += child->Value();
        text = XML::TrimConversionSpace(text);
        const std::optional<std::string_view> logic = Attribute(*node, "logic");
        const std::optional<std::string_view> type = Attribute(*node, "type");
        // The messages on tests are compared whole, whereas the others in this function are
        // searched for a part. A change as small as the final full stop would break the match.
        if (m == "Logic not recognised in test node." && logic) {
            const std::string word = XML::TrimConversionSpace(std::string(*logic));
            const std::string close = ClosestName(word, TestLogicWords());
            attributeNote("logic", "logic=\"" + std::string(*logic) + "\": the test logics are " + Joined(TestLogicWords()) +
                                       (close.empty() ? "" : "; did you mean '" + close + "'?"));
        } else if (m == "Type not recognised in test node." && type) {
            const std::string word = XML::TrimConversionSpace(std::string(*type));
            const std::string close = ClosestName(word, TestTypeWords());
            attributeNote("type", "type=\"" + std::string(*type) + "\": the test types are " + Joined(TestTypeWords()) +
                                      (close.empty() ? "" : "; did you mean '" + close + "'?"));
        } else if (m == "Value extraction failed in test node.") {
            notes.push_back(Note(node->line, node->column, "the text '" + text + "' of the test is not a number"));
        } else if (m == "Range extraction failed in test node.") {
            notes.push_back(Note(node->line, node->column,
                                 "the text '" + text + "' of the range test is not two numbers 'LOWER, UPPER'"));
        } else if (m == "Bit value extraction failed in test node.") {
            const std::optional<std::string_view> bit = Attribute(*node, "bit");
            notes.push_back(Note(node->line, node->column,
                                 "bit=\"" + (bit ? std::string(*bit) : std::string()) + "\" and the text '" + text +
                                     "' must both be whole numbers"));
        }
    }
    if (m.find("No check object") != std::string::npos || m.find("No rule object") != std::string::npos ||
        m.find("No item object") != std::string::npos) {
        // Usually the element that should have held this one is misspelt, and so was not acted on.
        bool named = false;
        // `path` runs from the root to the failing element, so outer unknown elements are named
        // first. With <rul> written for <rule>, a check inside it fails for want of a rule, and
        // the note points at <rul>. The general advice on where the element belongs is given only
        // when no such element was found.
        for (const XmlNode* outer : path) {
            if (outer == node || FindConfigElement(std::string(outer->Name()))) continue;
            const std::string close = ClosestName(std::string(outer->Name()), ElementNames());
            notes.push_back(Note(outer->line, outer->column,
                                 "<" + std::string(outer->Name()) + "> is an unknown element: the reader does not act on it" +
                                     (close.empty() ? std::string() : "; did you mean <" + close + ">?")));
            named = true;
        }
        if (!named && element == "test")
            notes.push_back(Note(node->line, node->column, "a <test> belongs inside a check element"));
        else if (!named && IsCheck(element))
            notes.push_back(Note(node->line, node->column, "a check element belongs inside a <rule>"));
        else if (!named && element == "rule")
            notes.push_back(Note(node->line, node->column, "a <rule> belongs inside an <item>"));
    }
    return notes;
}

std::string FormatDiagnostic(const std::string& file, const LintDiagnostic& d)
{
    std::string out = file;
    if (d.line) {
        out += ":" + std::to_string(d.line);
        if (d.column) out += ":" + std::to_string(d.column);
    }
    out += d.severity == LintDiagnostic::WARNING ? ": warning: " : ": note: ";
    return out + d.message;
}

}  // namespace cli
}  // namespace VTL
