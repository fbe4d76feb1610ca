// The host's translation library: the current-language and the English translator. A host installs its
// library once with SetTranslationLibrary. Text look-ups are safe to call from any thread.
#pragma once

#include <string>

namespace VTL {

// The host's COM string; on this platform a UTF-8 narrow string.
typedef std::string _bstr_t;

class TrevoltTranslator {
public:
    virtual ~TrevoltTranslator() = default;
    virtual bool IsOpen() const = 0;
    virtual _bstr_t Message(const char* translationId) const = 0;
    virtual _bstr_t Advice(const char* translationId) const = 0;
    virtual _bstr_t ConsoleText(const char* translationId) const = 0;
};

class ITranslationLibrary {
public:
    virtual ~ITranslationLibrary() = default;
    virtual TrevoltTranslator* Current() = 0;
    virtual TrevoltTranslator* English() = 0;
};

void SetTranslationLibrary(ITranslationLibrary* library);

// Never null: with no library installed they return a translator that is not open and has no texts.
TrevoltTranslator* GetTrevoltTranslator();
TrevoltTranslator* GetTrevoltEnglishTranslator();

}  // namespace VTL
