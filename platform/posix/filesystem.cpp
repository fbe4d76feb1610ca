// Files on POSIX: stat, open/read/write, rename, statvfs.
#include "platform/posix/posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace VTL {
namespace platform {
namespace os {

namespace {

// Writes all of `data` to `fd`, retrying interrupted and partial writes.
bool WriteAll(int fd, const std::string& data)
{
    // Counts the bytes already written, so each retry starts at the first unwritten one: if 100
    // bytes are asked for and 60 are taken, the next write offers the 40 from offset 60. Empty
    // data makes no system call and succeeds.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool Stat(const std::string& path, FileStatus& status)
{
    struct stat st;
    // stat follows links, so the status describes a link's target. On failure `status` keeps what
    // the caller had in it.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.size = static_cast<std::int64_t>(st.st_size);
    status.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.mtimeNanoseconds = st.st_mtim.tv_nsec;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool MakeDirectory(const std::string& path)
{
    // Creates one level only. A directory that already exists gives false, with EEXIST in errno.
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

// Answers for the file system that would hold `path`, even when `path` does not exist yet. For
// "/data/new/sub/" with only "/data" present it tries "/data/new/sub/", "/data/new", then "/data".
// A relative "a/b" goes through "a" to ".".
bool FreeBytes(const std::string& path, std::uint64_t& bytes)
{
    if (path.empty()) return false;
    std::string p = path;
    for (;;) {
        struct statvfs vfs;
        if (::statvfs(p.c_str(), &vfs) == 0) {
            // f_bfree counts units of f_frsize bytes: 1000 free units of 4096 give 4096000. Both
            // are widened first so the product is formed in 64 bits.
            bytes = static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
            return true;
        }
        // Only a missing name or a non-directory in the path justifies trying the parent. Any
        // other error ends the search with `bytes` untouched.
        if (errno != ENOENT && errno != ENOTDIR) return false;
        // Walk up to the nearest ancestor that exists.
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        std::string::size_type slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            if (p == ".") return false;
            p = ".";
        } else if (slash == 0) {
            // The root and "." have no parent to try, so failing there ends the loop.
            if (p == "/") return false;
            p = "/";
        } else {
            p.resize(slash);
        }
    }
}

namespace {

// Owns the descriptor it is given and closes it when destroyed. m_size is the size at open time,
// while m_done counts what was really read, so the limit also holds for a file that grows.
class PosixSequentialFile : public SequentialFile {
public:
    PosixSequentialFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~PosixSequentialFile() override { ::close(m_fd); }
    std::uint64_t Size() const override { return m_size; }
    bool Read(char* buffer, std::size_t size, std::size_t& read) override
    {
        // Fills the whole buffer unless the file ends first, so true with `read` below `size`
        // means end of file. On failure `read` still tells how many bytes arrived.
        read = 0;
        while (read < size) {
            const ssize_t n = ::read(m_fd, buffer + read, size - read);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            read += static_cast<std::size_t>(n);
            m_done += static_cast<std::uint64_t>(n);
            // Exactly kMaxReadFileBytes bytes are still accepted; the first byte beyond them fails
            // the read with EFBIG.
            if (m_done > kMaxReadFileBytes) {
                errno = EFBIG;
                return false;
            }
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size;
    std::uint64_t m_done = 0;
};

}  // namespace

std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path)
{
    // Non-blocking, so that a FIFO (or a device that waits) is refused rather than blocking the
    // open; only a regular file is read, and never more than the limit (a file that grows, or
    // whose size the system does not know, is stopped there).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    int refused = 0;
    if (::fstat(fd, &st) != 0) refused = errno;
    else if (S_ISDIR(st.st_mode)) refused = EISDIR;
    else if (!S_ISREG(st.st_mode)) refused = EINVAL;
    else if (static_cast<std::uint64_t>(st.st_size) > kMaxReadFileBytes) refused = EFBIG;
    if (refused) {
        ::close(fd);
        // Set after the close, which may change errno itself; the caller finds the reason for the
        // refusal there.
        errno = refused;
        return nullptr;
    }
    return std::unique_ptr<SequentialFile>(new PosixSequentialFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

bool AppendFile(const std::string& path, const std::string& data)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ssize_t n;
    // O_APPEND moves to the end as part of each write, so one call keeps the data together where a
    // second could land behind another writer's. A short write is therefore reported as failure,
    // and the part written stays in the file.
    do {
        n = ::write(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<ssize_t>(data.size());
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool WriteFile(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    // An existing `to` is replaced in one step. The two paths must lie on one file system, or
    // rename fails.
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool IsWritable(const std::string& path) { return !path.empty() && ::access(path.c_str(), W_OK) == 0; }

std::string ComputerName()
{
    char name[256] = {0};
    // One byte less than the array is offered, so the zero at its end survives even if the name is
    // cut without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
