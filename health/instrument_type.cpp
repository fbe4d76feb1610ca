/*
 * Turns the instrument type recorded in the registry into small integer answers, keeping 0
 * internally for an answer not yet known. The two Orven queries share one lookup; the Palix query
 * has its own path because a second registry value can disable its cache. The lock is held from
 * the cache check to the store, and a failed open throws before a cache is written.
 */
#include "health/instrument_type.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "checks/registry_edit.h"
#include "platform/registry.h"
#include "common/text.h"

namespace VTL {

namespace {

const char kInstrumentKey[] = "SOFTWARE\\Brevant\\InstrumentControl";
const char kTypeValue[] = "InstrumentType";
const char kCacheSwitchValue[] = "Cache InstrumentType";
constexpr platform::REGSAM kAccess = 0x2001F;

// One lock for all three caches: the lookups are short and rare (one alarm line each).
std::mutex g_mutex;
int g_orvenK9 = 0;  // 0: not yet known
int g_orvenK7 = 0;
int g_palix = 0;
bool g_palixCacheOn = true;

void OpenKey(CRegistryEdit& registry)
{
    if (!registry.Open(platform::kRootLocalMachine, kInstrumentKey, kAccess))
        throw std::runtime_error("Failed to open registry key");
}

// REQUIRES: g_mutex held.
int LookUpOrven(int& cache, const char* code)
{
    if (cache != 0) return cache;
    CRegistryEdit registry;
    OpenKey(registry);
    std::string type;
    if (!registry.ReadValue(kTypeValue, type)) {
        cache = 1;
        return cache;
    }
    // Only the registry text is folded, so the code passed in must already be upper case.
    cache = AsciiUpper(type) == code ? 2 : 1;
    return cache;
}

}  // namespace

int IsOrvenK9()
{
    std::lock_guard<std::mutex> g(g_mutex);
    return LookUpOrven(g_orvenK9, "ORVEN-K9");
}

int IsOrvenK7()
{
    std::lock_guard<std::mutex> g(g_mutex);
    return LookUpOrven(g_orvenK7, "ORVEN-K7");
}

int GetPalixType()
{
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_palixCacheOn && g_palix != 0) return g_palix;
    CRegistryEdit registry;
    OpenKey(registry);
    std::string cacheSwitch;
    // Reached only when the cache did not answer, so a switch changed after an answer was cached
    // goes unnoticed until a reset.
    if (registry.ReadValue(kCacheSwitchValue, cacheSwitch)) g_palixCacheOn = cacheSwitch != "false";
    std::string type;
    if (!registry.ReadValue(kTypeValue, type)) {
        g_palix = 1;
        return g_palix;
    }
    static const char* const kCodes[] = {"PALIX-M1", "PALIX-M3", "PALIX-G5", "R5510"};
    const std::string upper = AsciiUpper(type);
    g_palix = 1;
    for (int i = 0; i < 4; ++i) {
        if (upper == kCodes[i]) {
            // 0 and 1 are taken, so index 0 gives 2 and index 3 gives 5; the order of kCodes is
            // part of the answer.
            g_palix = i + 2;
            break;
        }
    }
    return g_palix;
}

void ResetInstrumentTypeCaches()
{
    std::lock_guard<std::mutex> g(g_mutex);
    g_orvenK9 = 0;
    g_orvenK7 = 0;
    g_palix = 0;
    g_palixCacheOn = true;
}

}  // namespace VTL
