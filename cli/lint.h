// The configuration lint of `vantrel check`: what the engine's reader accepts but a person probably did
// not mean (unknown elements and attributes, words the reader does not know or takes as a default, an
// item that looks periodic but has no period, configurable tests that are never registered, duplicate
// translation ids), and notes that explain a failed load around the engine's own message (the
// attribute and value that did not convert, the element that holds a duplicate attribute, the element a
// mismatched end tag should have closed, an unknown element named as such).
//
// Names and words come from the reader's own tables (config/config_words.h), so the lint and the reader
// agree. It never changes what the engine loads. Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

#include "config/xml_document.h"

namespace VTL {
namespace platform {
class XmlTree;
}

namespace cli {

struct LintDiagnostic {
    enum Severity { WARNING, NOTE };
    Severity severity = WARNING;
    unsigned long line = 0;    // 1-based; 0 when unknown
    unsigned long column = 0;  // 1-based, in bytes; 0 when unknown
    std::string message;
};

// Warnings for a well-formed file: `tree` as parsed, `source` its bytes (for the positions of
// attributes; empty gives the element's position instead). In document order.
std::vector<LintDiagnostic> LintConfiguration(const platform::XmlTree& tree, const std::string& source);

// Notes that explain a failed load. `tree` is null when the file is not well-formed.
std::vector<LintDiagnostic> ExplainLoadError(const XML::LoadError& error, const platform::XmlTree* tree,
                                             const std::string& source);

// "file:line:column: warning: message" (the position parts left out when unknown).
std::string FormatDiagnostic(const std::string& file, const LintDiagnostic& diagnostic);

// The candidate closest to `word` when it is close enough to be a likely misspelling (the same word in
// another case, or at most a few letters apart); empty otherwise.
std::string ClosestName(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace cli
}  // namespace VTL
