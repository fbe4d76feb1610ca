/*
 * Maps the five predefined roots between handles, indexes and names, and splits registry paths. A
 * root is known by its address in one static array, whose order the name tables share, so an index
 * from RootIndex fits all three. SplitRegistryPath finds its root through RootKeyFromName.
 */
#include "platform/registry.h"

#include "platform/registry_key.h"
#include "common/text.h"

namespace VTL {
namespace platform {

namespace {

RegKeyObject g_roots[kRootCount] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
const char* const kRootShortNames[kRootCount] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};

}  // namespace

RegKeyObject* const kRootClassesRoot = &g_roots[0];
RegKeyObject* const kRootCurrentUser = &g_roots[1];
RegKeyObject* const kRootLocalMachine = &g_roots[2];
RegKeyObject* const kRootUsers = &g_roots[3];
RegKeyObject* const kRootCurrentConfig = &g_roots[4];

int RootIndex(HKEY key)
{
    // Addresses are compared, not contents, so null and handles issued by a store give -1.
    for (int i = 0; i < kRootCount; ++i)
        if (key == &g_roots[i]) return i;
    return -1;
}

const char* RootName(int index) { return index >= 0 && index < kRootCount ? kRootNames[index] : ""; }

HKEY RootKeyFromName(const std::string& name)
{
    for (int i = 0; i < kRootCount; ++i)
        if (EqualsAsciiNoCase(name, kRootNames[i]) || EqualsAsciiNoCase(name, kRootShortNames[i])) return &g_roots[i];
    return nullptr;
}

std::string RootKeyName(HKEY root)
{
    int i = RootIndex(root);
    return i < 0 ? std::string() : std::string(kRootNames[i]);
}

std::vector<std::string> KeyPathComponents(const std::string& subKey)
{
    std::vector<std::string> parts;
    ForEachKeyPathComponent(subKey, [&parts](std::string_view part) {
        parts.emplace_back(part);
        return true;
    });
    return parts;
}

bool SplitRegistryPath(const std::string& path, HKEY* root, std::string* subKey)
{
    std::size_t slash = path.find('\\');
    // Without a backslash substr takes the whole path as the root name. For "HKLM\Software\X"
    // slash is 4, giving the root HKLM and the subkey "Software\X".
    HKEY r = RootKeyFromName(path.substr(0, slash));
    if (!r) return false;
    if (root) *root = r;
    if (subKey) *subKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return true;
}

}  // namespace platform
}  // namespace VTL
