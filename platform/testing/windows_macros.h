// Names that <windows.h> (winnt.h, winreg.h, winerror.h, winbase.h, rpcndr.h, ...) defines as macros, defined
// here the way it does, so that a test on any machine can show that the portable headers survive beside it.
// Tests only; include it before the headers under test.
#pragma once

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)((LONG)0x80000005))

#define REG_NONE (0ul)
#define REG_SZ (1ul)
#define REG_EXPAND_SZ (2ul)
#define REG_BINARY (3ul)
#define REG_DWORD (4ul)
#define REG_MULTI_SZ (7ul)
#define REG_QWORD (11ul)
#define REG_CREATED_NEW_KEY (0x00000001L)
#define REG_OPENED_EXISTING_KEY (0x00000002L)

#define DELETE (0x00010000L)
#define SYNCHRONIZE (0x00100000L)
#define STANDARD_RIGHTS_READ (0x00020000L)
#define STANDARD_RIGHTS_WRITE (0x00020000L)
#define STANDARD_RIGHTS_ALL (0x001F0000L)
#define KEY_QUERY_VALUE (0x0001)
#define KEY_SET_VALUE (0x0002)
#define KEY_CREATE_SUB_KEY (0x0004)
#define KEY_ENUMERATE_SUB_KEYS (0x0008)
#define KEY_NOTIFY (0x0010)
#define KEY_CREATE_LINK (0x0020)
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & (~SYNCHRONIZE))
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & (~SYNCHRONIZE))
#define KEY_ALL_ACCESS                                                                                        \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |   \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                        \
     (~SYNCHRONIZE))

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_MORE_DATA 234L

// The A/W pairs and the other words windows.h turns into something else.
#define CreateDirectory CreateDirectoryW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define GetComputerName GetComputerNameW
#define CreateMutex CreateMutexW
#define OpenMutex OpenMutexW
#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteTree RegDeleteTreeW
#define GetObject GetObjectW
#define SendMessage SendMessageW
#define GetMessage GetMessageW
#define LoadString LoadStringW
#define GetCurrentTime() GetTickCount()
#define interface struct
#define small char
#define near
#define far
#define ERROR 0
#define IN
#define OUT
#define OPTIONAL
#define CALLBACK __stdcall
#define TRUE 1
#define FALSE 0
