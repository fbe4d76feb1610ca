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

// The mode argument is there only when the flags create a file.
mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

int CountedOpen(bool large, const char* path, int flags, va_list args)
{
    using Open = int (*)(const char*, int, ...);
    static Open realOpen = Next<Open>("open");
    static Open realOpen64 = Next<Open>("open64");
    const mode_t mode = ModeOf(flags, args);
    ++g_opens;
    return (large ? realOpen64 : realOpen)(path, flags, mode);
}
}  // namespace

extern "C" {
int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = CountedOpen(false, path, flags, args);
    va_end(args);
    return fd;
}
int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = CountedOpen(true, path, flags, args);
    va_end(args);
    return fd;
}
int openat(int dir, const char* path, int flags, ...)
{
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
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
