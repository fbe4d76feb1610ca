#include "host/standalone/registry_copy.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "registry_store/hive.h"

namespace VTL {
namespace standalone {

namespace {

using namespace platform;

// A key's place: its root and the components below it.
struct Place {
    HKEY root = nullptr;
    std::vector<std::string> parts;

    std::string Sub(std::size_t count) const
    {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += (i ? "\\" : "") + parts[i];
        return out;
    }
    // The name the bookkeeping knows the first `count` components by (case folded as the stores fold).
    std::string Folded(std::size_t count) const { return RootKeyName(root) + "\\" + AsciiLower(Sub(count)); }
};

void Append(const std::string& subKey, std::vector<std::string>& parts)
{
    for (std::string& part : KeyPathComponents(subKey)) parts.push_back(std::move(part));
}

class RegistryCopy : public Registry {
public:
    explicit RegistryCopy(std::unique_ptr<Registry> source) : m_source(std::move(source)), m_copy(CreateMemoryHive()) {}

    LSTATUS CreateKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result,
                        DWORD* disposition) override
    {
        return Open(parent, subKey, result, [&](HKEY* out) {
            return m_copy->CreateKeyEx(parent, subKey, access, out, disposition);
        });
    }

    LSTATUS OpenKeyEx(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result) override
    {
        return Open(parent, subKey, result, [&](HKEY* out) { return m_copy->OpenKeyEx(parent, subKey, access, out); });
    }

    LSTATUS CloseKey(HKEY key) override
    {
        const LSTATUS r = m_copy->CloseKey(key);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (r == kErrorSuccess) m_handles.erase(key);
        return r;
    }

    LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override
    {
        Reach(key);
        return m_copy->QueryValueEx(key, name, type, data, size);
    }
    LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override
    {
        Reach(key);
        return m_copy->SetValueEx(key, name, type, data, size);
    }
    LSTATUS DeleteValue(HKEY key, const std::string& name) override
    {
        Reach(key);
        return m_copy->DeleteValue(key, name);
    }
    LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) override
    {
        Reach(key);
        return m_copy->EnumKeys(key, names);
    }
    LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) override
    {
        Reach(key);
        return m_copy->EnumValues(key, values);
    }

    LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Place place;
        if (!PlaceOf(parent, subKey, place)) return m_copy->DeleteKeyTree(parent, subKey);
        Copy(place);
        const LSTATUS r = m_copy->DeleteKeyTree(parent, subKey);
        if (r == kErrorSuccess && !place.parts.empty()) m_deleted.insert(place.Folded(place.parts.size()));
        return r;
    }

    LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> deleted;
        for (const RegistryChange& c : changes) {
            Place place;
            std::string sub;
            if (!SplitRegistryPath(c.path, &place.root, &sub)) continue;  // the copy answers the error
            Append(sub, place.parts);
            Copy(place);
            if (c.kind == RegistryChange::kDeleteKey && !place.parts.empty())
                deleted.push_back(place.Folded(place.parts.size()));
        }
        const LSTATUS r = m_copy->ApplyChanges(changes);
        if (r == kErrorSuccess) m_deleted.insert(deleted.begin(), deleted.end());
        return r;
    }

    bool IsReadOnly() const override { return false; }

private:
    template <typename OpenInCopy>
    LSTATUS Open(HKEY parent, const std::string& subKey, HKEY* result, OpenInCopy open)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Place place;
        const bool known = PlaceOf(parent, subKey, place);
        if (known) Copy(place);
        const LSTATUS r = open(result);
        if (r == kErrorSuccess && known && result) m_handles[*result] = place;
        return r;
    }

    // A root used directly is copied as any key is when first reached.
    void Reach(HKEY key)
    {
        if (RootKeyName(key).empty()) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        Place place;
        place.root = key;
        Copy(place);
    }

    // Where `subKey` below `parent` is; false for a handle this copy did not issue (the copy refuses it).
    bool PlaceOf(HKEY parent, const std::string& subKey, Place& place) const
    {
        if (!RootKeyName(parent).empty()) {
            place.root = parent;
        } else {
            auto it = m_handles.find(parent);
            if (it == m_handles.end()) return false;
            place = it->second;
        }
        Append(subKey, place.parts);
        return true;
    }

    // Copies every key of the path from the root down that was not copied yet; stops below a key the
    // copy deleted and where the source has no such key.
    void Copy(const Place& place)
    {
        for (std::size_t depth = 0; depth <= place.parts.size(); ++depth) {
            const std::string folded = place.Folded(depth);
            if (m_deleted.count(folded)) return;
            if (!m_copied.insert(folded).second) continue;
            HKEY from = nullptr;
            if (m_source->OpenKeyEx(place.root, place.Sub(depth), kKeyRead, &from) != kErrorSuccess) return;
            std::vector<RegistryValue> values;
            std::vector<std::string> children;
            m_source->EnumValues(from, &values);
            m_source->EnumKeys(from, &children);
            m_source->CloseKey(from);
            HKEY to = nullptr;
            if (m_copy->CreateKeyEx(place.root, place.Sub(depth), kKeyAllAccess, &to) != kErrorSuccess) return;
            for (const RegistryValue& v : values)
                m_copy->SetValueEx(to, v.name, v.type, v.data.empty() ? nullptr : v.data.data(),
                                   static_cast<DWORD>(v.data.size()));
            // The subkeys are made empty; each is copied when a path reaches it.
            for (const std::string& child : children) {
                HKEY made = nullptr;
                if (m_copy->CreateKeyEx(to, child, kKeyAllAccess, &made) == kErrorSuccess) m_copy->CloseKey(made);
            }
            m_copy->CloseKey(to);
        }
    }

    std::unique_ptr<Registry> m_source;
    std::unique_ptr<Registry> m_copy;
    std::mutex m_mutex;                 // guards what follows
    std::map<HKEY, Place> m_handles;    // the place of each handle the copy issued
    std::set<std::string> m_copied;     // keys (folded) copied from the source, or found missing there
    std::set<std::string> m_deleted;    // keys (folded) the copy deleted: nothing below is copied again
};

}  // namespace

std::unique_ptr<Registry> CopyOnRead(std::unique_ptr<Registry> source)
{
    return std::unique_ptr<Registry>(new RegistryCopy(std::move(source)));
}

}  // namespace standalone
}  // namespace VTL
