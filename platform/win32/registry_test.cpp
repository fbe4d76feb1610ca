// The system registry store's own promises, beside the contract every store keeps
// (platform/registry_contract_test.cpp): text is UTF-16 in the registry, as the system's tools show it;
// what cannot be stored unchanged is refused; a read-only store changes nothing; a batch that fails half
// way is undone. Below a key of the test's own in HKEY_CURRENT_USER, removed afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

namespace p = VTL::platform;

class SystemRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_reg = p::OpenSystemRegistry(false, nullptr);
        ASSERT_TRUE(m_reg);
        m_path = L"Software\\VantrelTest-" + std::to_wstring(std::random_device()());
        m_base = std::string(m_path.begin(), m_path.end());
    }
    void TearDown() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
    }

    // The value as the system stores it.
    std::vector<BYTE> Stored(const std::wstring& sub, const std::wstring& name, DWORD* type)
    {
        std::vector<BYTE> data(256);
        DWORD size = static_cast<DWORD>(data.size());
        const std::wstring path = sub.empty() ? m_path : m_path + L"\\" + sub;
        if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, type,
                           data.data(), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size);
        return data;
    }

    std::unique_ptr<p::Registry> m_reg;
    std::wstring m_path;
    std::string m_base;
};

std::vector<BYTE> Wide(const std::wstring& w, bool terminator = true)
{
    const BYTE* b = reinterpret_cast<const BYTE*>(w.c_str());
    return std::vector<BYTE>(b, b + (w.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

TEST_F(SystemRegistry, TextIsStoredAsTheSystemsUtf16)
{
    p::HKEY k = nullptr;
    ASSERT_EQ(p::kErrorSuccess, m_reg->CreateKeyEx(p::kRootCurrentUser, m_base + "\\T\xC3\xA9xt", p::kKeyAllAccess, &k));
    const std::string text = "\xC3\x96lm\xC3\xBChle";
    ASSERT_EQ(p::kErrorSuccess, m_reg->SetValueEx(k, "Name \xC2\xB5", p::kRegSz,
                                                  reinterpret_cast<const p::BYTE*>(text.c_str()),
                                                  static_cast<p::DWORD>(text.size() + 1)));
    const std::string multi("a\0b\0\0", 5);
    ASSERT_EQ(p::kErrorSuccess, m_reg->SetValueEx(k, "m", p::kRegMultiSz, reinterpret_cast<const p::BYTE*>(multi.data()),
                                                  static_cast<p::DWORD>(multi.size())));
    DWORD type = 0;
    EXPECT_EQ(Wide(L"\u00D6lm\u00FChle"), Stored(L"T\u00E9xt", L"Name \u00B5", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(Wide(std::wstring(L"a\0b\0", 4)), Stored(L"T\u00E9xt", L"m", &type));

    // What the system's tools wrote reads as UTF-8 with its UTF-8 size.
    const std::vector<BYTE> wide = Wide(L"\u00B5s");
    ::RegSetKeyValueW(HKEY_CURRENT_USER, (m_path + L"\\T\u00E9xt").c_str(), L"tool", REG_EXPAND_SZ, wide.data(),
                      static_cast<DWORD>(wide.size()));
    p::DWORD t = 0, size = 0;
    ASSERT_EQ(p::kErrorSuccess, m_reg->QueryValueEx(k, "TOOL", &t, nullptr, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(p::kRegExpandSz, t);

    // Bytes that are not UTF-8 would change on their way: refused, nothing written.
    const char latin1[] = "caf\xE9";
    EXPECT_EQ(p::kErrorInvalidParameter, m_reg->SetValueEx(k, "bad", p::kRegSz,
                                                          reinterpret_cast<const p::BYTE*>(latin1), sizeof latin1));
    EXPECT_TRUE(Stored(L"T\u00E9xt", L"bad", &type).empty());
    // Binary data passes as it is.
    const p::BYTE bin[] = {0xE9, 0, 0xFF};
    ASSERT_EQ(p::kErrorSuccess, m_reg->SetValueEx(k, "bin", p::kRegBinary, bin, sizeof bin));
    EXPECT_EQ(std::vector<BYTE>(bin, bin + 3), Stored(L"T\u00E9xt", L"bin", &type));
    m_reg->CloseKey(k);
}

TEST_F(SystemRegistry, AReadOnlyStoreChangesNothing)
{
    p::HKEY k = nullptr;
    ASSERT_EQ(p::kErrorSuccess, m_reg->CreateKeyEx(p::kRootCurrentUser, m_base, p::kKeyAllAccess, &k));
    m_reg->CloseKey(k);
    std::unique_ptr<p::Registry> ro = p::OpenSystemRegistry(true, nullptr);
    ASSERT_TRUE(ro);
    EXPECT_TRUE(ro->IsReadOnly());
    EXPECT_EQ(p::kErrorAccessDenied, ro->CreateKeyEx(p::kRootCurrentUser, m_base + "\\New", p::kKeyRead, &k));
    EXPECT_EQ(p::kErrorAccessDenied, ro->OpenKeyEx(p::kRootCurrentUser, m_base, p::kKeyAllAccess, &k));
    ASSERT_EQ(p::kErrorSuccess, ro->CreateKeyEx(p::kRootCurrentUser, m_base, p::kKeyRead, &k));
    EXPECT_EQ(p::kErrorAccessDenied, ro->SetValueEx(k, "v", p::kRegDword, reinterpret_cast<const p::BYTE*>("\1\0\0\0"), 4));
    EXPECT_EQ(p::kErrorAccessDenied, ro->DeleteKeyTree(p::kRootCurrentUser, m_base));
    EXPECT_EQ(p::kErrorAccessDenied, ro->ApplyChanges({}));
    ro->CloseKey(k);
    HKEY sys = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::RegOpenKeyExW(HKEY_CURRENT_USER, (m_path + L"\\New").c_str(), 0, KEY_READ, &sys));
}

// A batch the registry refuses half way (a lasting key below a volatile one) leaves everything as it was.
TEST_F(SystemRegistry, ABatchThatFailsHalfWayIsUndone)
{
    HKEY sys = nullptr;
    // The test's key lasts; only the key below it is volatile (a create makes the whole path alike).
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &sys, nullptr));
    ::RegCloseKey(sys);
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (m_path + L"\\Volatile").c_str(), 0, nullptr,
                                               REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &sys, nullptr));
    ::RegCloseKey(sys);
    const std::vector<BYTE> one = Wide(L"1"), keep = Wide(L"keep");
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, (m_path + L"\\Keep").c_str(), L"v", REG_SZ,
                                               keep.data(), static_cast<DWORD>(keep.size())));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, (m_path + L"\\Tree\\Below").c_str(), L"w", REG_SZ,
                                               one.data(), static_cast<DWORD>(one.size())));

    const std::string root = "HKCU\\" + m_base;
    std::vector<p::RegistryChange> changes(6);
    changes[0].kind = p::RegistryChange::kSetValue;  // a new key and value
    changes[0].path = root + "\\New\\Deeper";
    changes[0].name = "n";
    changes[0].type = p::kRegSz;
    changes[0].data = {'x', 0};
    changes[1].kind = p::RegistryChange::kSetValue;  // a value replaced
    changes[1].path = root + "\\Keep";
    changes[1].name = "v";
    changes[1].type = p::kRegDword;
    changes[1].data = {1, 0, 0, 0};
    changes[2].kind = p::RegistryChange::kDeleteKey;  // a tree deleted
    changes[2].path = root + "\\Tree";
    changes[3].kind = p::RegistryChange::kDeleteValue;
    changes[3].path = root + "\\Keep";
    changes[3].name = "v";
    changes[4].kind = p::RegistryChange::kSetValue;  // a value added to an existing key
    changes[4].path = root + "\\Keep";
    changes[4].name = "added";
    changes[4].type = p::kRegSz;
    changes[4].data = {'y', 0};
    changes[5].kind = p::RegistryChange::kCreateKey;  // refused by the registry
    changes[5].path = root + "\\Volatile\\Lasting";
    EXPECT_NE(p::kErrorSuccess, m_reg->ApplyChanges(changes));

    DWORD type = 0;
    EXPECT_EQ(keep, Stored(L"Keep", L"v", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_TRUE(Stored(L"Keep", L"added", &type).empty());
    EXPECT_EQ(one, Stored(L"Tree\\Below", L"w", &type));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::RegOpenKeyExW(HKEY_CURRENT_USER, (m_path + L"\\New").c_str(), 0, KEY_READ, &sys));

    changes.pop_back();
    ASSERT_EQ(p::kErrorSuccess, m_reg->ApplyChanges(changes));
    EXPECT_TRUE(Stored(L"Keep", L"v", &type).empty());
    EXPECT_EQ(Wide(L"y"), Stored(L"Keep", L"added", &type));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::RegOpenKeyExW(HKEY_CURRENT_USER, (m_path + L"\\Tree").c_str(), 0, KEY_READ, &sys));
}

}  // namespace
