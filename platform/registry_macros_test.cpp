// The registry header and the seam compile beside the macros of <windows.h>, and their constants keep that
// platform's values.
#include "platform/testing/windows_macros.h"

#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

namespace VTL {
namespace platform {
namespace {

// The compiler checks these comparisons, so a constant that drifts from its macro stops the build
// before any test can run.
static_assert(kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ && kRegBinary == REG_BINARY &&
                  kRegDword == REG_DWORD && kRegMultiSz == REG_MULTI_SZ && kRegQword == REG_QWORD &&
                  kRegNone == REG_NONE,
              "value types");
// The three combined masks are cast to REGSAM so that both sides compare in one type, whatever
// type the macro's expression has; the single rights are compared as they are.
static_assert(kKeyQueryValue == KEY_QUERY_VALUE && kKeySetValue == KEY_SET_VALUE &&
                  kKeyCreateSubKey == KEY_CREATE_SUB_KEY && kKeyEnumerateSubKeys == KEY_ENUMERATE_SUB_KEYS &&
                  kKeyNotify == KEY_NOTIFY && kKeyCreateLink == KEY_CREATE_LINK &&
                  kKeyRead == static_cast<REGSAM>(KEY_READ) && kKeyWrite == static_cast<REGSAM>(KEY_WRITE) &&
                  kKeyAllAccess == static_cast<REGSAM>(KEY_ALL_ACCESS),
              "access rights");
static_assert(kRegCreatedNewKey == REG_CREATED_NEW_KEY && kRegOpenedExistingKey == REG_OPENED_EXISTING_KEY,
              "dispositions");
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
                  kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorInvalidHandle == ERROR_INVALID_HANDLE &&
                  kErrorMoreData == ERROR_MORE_DATA,
              "results");

// The assertions above cover numbers known at compile time. The roots are looked up at run time,
// so they are tested here in both directions: from a handle to its full name, and from the short
// form HKCU back to the handle.
TEST(WindowsMacros, TheRootsKeepTheirNames)
{
    EXPECT_EQ("HKEY_LOCAL_MACHINE", RootKeyName(kRootLocalMachine));
    EXPECT_EQ(kRootCurrentUser, RootKeyFromName("HKCU"));
}

}  // namespace
}  // namespace platform
}  // namespace VTL
