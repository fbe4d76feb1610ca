#include "platform/filesystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace VTL {
namespace platform {

namespace {

class NativeFileSystem : public FileSystem {
public:
    bool Stat(const std::string& path, FileStatus& status) override
    {
        struct stat st;
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
        status.isDirectory = S_ISDIR(st.st_mode);
        status.size = static_cast<std::int64_t>(st.st_size);
        status.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        status.mtimeNanoseconds = st.st_mtim.tv_nsec;
        status.device = static_cast<std::uint64_t>(st.st_dev);
        status.inode = static_cast<std::uint64_t>(st.st_ino);
        return true;
    }

    bool MakeDirectory(const std::string& path) override
    {
        return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
    }

    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override
    {
        if (path.empty()) return false;
        std::string p = path;
        for (;;) {
            struct statvfs vfs;
            if (::statvfs(p.c_str(), &vfs) == 0) {
                bytes = static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
                return true;
            }
            if (errno != ENOENT && errno != ENOTDIR) return false;
            // Walk up to the nearest ancestor that exists.
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            std::string::size_type slash = p.find_last_of('/');
            if (slash == std::string::npos) {
                if (p == ".") return false;
                p = ".";
            } else if (slash == 0) {
                if (p == "/") return false;
                p = "/";
            } else {
                p.resize(slash);
            }
        }
    }

    bool ReadFile(const std::string& path, std::string& contents) override
    {
        // Non-blocking, so that a FIFO (or a device that waits) is refused rather than blocking the
        // open; only a regular file is read, and never more than the limit (a file that grows, or
        // whose size the system does not know, is stopped there).
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return false;
        struct stat st;
        int refused = 0;
        if (::fstat(fd, &st) != 0) refused = errno;
        else if (S_ISDIR(st.st_mode)) refused = EISDIR;
        else if (!S_ISREG(st.st_mode)) refused = EINVAL;
        else if (static_cast<std::uint64_t>(st.st_size) > kMaxReadFileBytes) refused = EFBIG;
        if (refused) {
            ::close(fd);
            errno = refused;
            return false;
        }
        std::string data;
        data.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int e = errno;
                ::close(fd);
                errno = e;
                return false;
            }
            if (n == 0) break;
            if (data.size() + static_cast<size_t>(n) > kMaxReadFileBytes) {
                ::close(fd);
                errno = EFBIG;
                return false;
            }
            data.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        contents.swap(data);
        return true;
    }

    bool AppendFile(const std::string& path, const std::string& data) override
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        ssize_t n;
        do {
            n = ::write(fd, data.data(), data.size());
        } while (n < 0 && errno == EINTR);
        bool ok = n == static_cast<ssize_t>(data.size());
        if (::close(fd) != 0) ok = false;
        return ok;
    }
};

NativeFileSystem g_native;
std::atomic<FileSystem*> g_fs{&g_native};

}  // namespace

FileSystem& GetFileSystem() { return *g_fs.load(); }
void SetFileSystem(FileSystem* fs) { g_fs.store(fs ? fs : &g_native); }
std::unique_ptr<FileSystem> CreateNativeFileSystem() { return std::make_unique<NativeFileSystem>(); }

std::string DescribeReadFailure(int error)
{
    switch (error) {
    case 0: return "the file cannot be read";
    case EISDIR: return "it is a directory, not a file";
    case EINVAL: return "it is not a regular file (a FIFO, device or socket)";
    case EFBIG: return "the file is larger than " + std::to_string(kMaxReadFileBytes >> 20) + " MiB";
    default: return std::string("the file cannot be read: ") + std::strerror(error);
    }
}

std::string ComputerName()
{
    char name[256] = {0};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace platform
}  // namespace VTL
