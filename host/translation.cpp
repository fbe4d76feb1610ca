/*
 * Holds the installed library in an atomic pointer and asks it for a translator on each call. A
 * shared closed translator stands in when there is no library or it returns null.
 */
#include "host/translation.h"

#include <atomic>

namespace VTL {

namespace {

class ClosedTranslator : public TrevoltTranslator {
public:
    bool IsOpen() const override { return false; }
    _bstr_t Message(const char*) const override { return _bstr_t(); }
    _bstr_t Advice(const char*) const override { return _bstr_t(); }
    _bstr_t ConsoleText(const char*) const override { return _bstr_t(); }
};

ClosedTranslator g_closed;
std::atomic<ITranslationLibrary*> g_library{nullptr};

}  // namespace

void SetTranslationLibrary(ITranslationLibrary* library) { g_library.store(library); }

TrevoltTranslator* GetTrevoltTranslator()
{
    // Loaded once, so the pointer tested is the one used even if another thread changes the
    // library meanwhile.
    ITranslationLibrary* lib = g_library.load();
    TrevoltTranslator* t = lib ? lib->Current() : nullptr;
    return t ? t : &g_closed;
}

TrevoltTranslator* GetTrevoltEnglishTranslator()
{
    ITranslationLibrary* lib = g_library.load();
    TrevoltTranslator* t = lib ? lib->English() : nullptr;
    return t ? t : &g_closed;
}

}  // namespace VTL
