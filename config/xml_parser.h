// XMLParser: the configuration reader. Turns one configuration file into diagnostic items with their rule
// trees, checks and tests, and hands each finished item to the engine (AddPeriodicItem or AddEventItem)
// and each configurable test to AddConfigurableTest, in document order. The format is described in
// docs/configuration.md.
//
// One reader per load attempt: construct, Parse once, destroy. Items and configurable tests handed over
// before a failure stay with the engine; the item that was open when the load failed is discarded with
// the reader. Used by one thread; it has no locks.
#pragma once

#include <memory>
#include <set>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "config/xml_document.h"

namespace VTL {

class Check;
class ConfigurationOwner;
class DiagnosticItem;
class Rule;
class Test;
namespace platform {
class XmlTree;
}

class XMLParser {
public:
    // `engine` receives the items and configurable tests (a manager's, manager/owners.h); not owned,
    // must outlive the reader.
    explicit XMLParser(ConfigurationOwner* engine);
    virtual ~XMLParser();

    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Loads `path` and builds everything in it. True when the file was read and walked to its end without
    // an error. Never throws: every error of the file is traced once (global level 2) and gives false.
    bool Parse(const std::string& path);

    // Where and why the last Parse failed (kind NONE after a success): the message as traced, the element
    // concerned and the line and column of its start tag (or of the XML error). For reports such as
    // LastError().Describe(path) == "path:12:5: element <test>: Logic not recognised in test node.".
    const XML::LoadError& LastError() const { return m_lastError; }

    // What the last Parse handed to the engine, failed loads included (for summaries).
    struct Summary {
        unsigned int periodicItems = 0;
        unsigned int eventItems = 0;
        unsigned int configurableTests = 0;  // distinct titles
    };
    Summary GetSummary() const;

    // Asks the next Parse to keep the file's bytes and tree (XML::Document::KeepDocument), for a
    // check that reports more than the load without parsing the file again.
    void KeepDocument() { m_keepDocument = true; }
    std::unique_ptr<platform::XmlTree> TakeTree();
    std::string TakeSource() { return std::move(m_source); }

private:
    void OnItemStart(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnItemEnd(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnRuleStart(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnRuleEnd(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnRioCheck(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnResourceCheck(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnRegistryCheck(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnTargetRegistryCheck(const std::string& name, const XML::NodeText& text,
                               const XML::AttributeMap& attributes);
    void OnFileCheck(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);
    void OnTest(const std::string& name, const XML::NodeText& text, const XML::AttributeMap& attributes);

    // Makes `check` the current check and appends it to the current rule.
    void AddCheck(boost::shared_ptr<Check> check);
    // Refuses a check element that lies in no rule.
    void RequireRule(const std::string& element) const;

    boost::shared_ptr<DiagnosticItem> m_currentItem;   // the open item element's item
    ConfigurationOwner* m_engine;                       // not owned
    boost::shared_ptr<Rule> m_currentRule;              // the innermost open rule
    std::vector<boost::shared_ptr<Rule>> m_enclosingRules;  // the open rules around it, innermost at the back
    boost::shared_ptr<Check> m_currentCheck;            // the check built last; stays set after its element
    bool m_firstItem;                                   // no item built yet in this load
    XML::LoadError m_lastError;
    unsigned int m_periodicItems = 0;
    unsigned int m_eventItems = 0;
    std::set<std::string> m_configurableTitles;
    bool m_keepDocument = false;
    std::unique_ptr<platform::XmlTree> m_tree;
    std::string m_source;

    // The numeric, age and bit tests this load made, by their type, logic and numbers (bit for bit):
    // a test never changes once made, so the checks of a configuration whose tests are alike share one.
    struct TestKey {
        int type;
        int logic;
        std::uint64_t first;
        std::uint64_t second;
        bool operator==(const TestKey& other) const
        {
            return type == other.type && logic == other.logic && first == other.first && second == other.second;
        }
    };
    struct TestKeyHash {
        std::size_t operator()(const TestKey& key) const;
    };
    std::unordered_map<TestKey, boost::shared_ptr<Test>, TestKeyHash> m_tests;
};

}  // namespace VTL
