// Every open of the process, counted on its way to the C library: the program that links this file
// (file_check_bench) takes open, openat and fopen from it, and they pass on to the C library's own.
#include "platform/testing/open_count.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<long> g_opens{0};

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int open(const char* path, int flags, ...)
{
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    ++g_opens;
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...)
{
    static auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    ++g_opens;
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...)
{
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    ++g_opens;
    return real(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode)
{
    static auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
    ++g_opens;
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    static auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
    ++g_opens;
    return real(path, mode);
}
}


namespace VTL {
namespace platform {
namespace testing {

long ProcessOpens() { return g_opens.load(); }

}  // namespace testing
}  // namespace platform
}  // namespace VTL
