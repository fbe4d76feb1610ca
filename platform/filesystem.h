// The file-system operations the engine uses, behind one injectable interface so that tests can count
// reads or inject failures. Paths given here are native paths: map paths written for the original
// platform with ResolvePath (platform/path.h) first. Every member is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace VTL {
namespace platform {

// Far above any real configuration or method file; keeps a hostile or mistaken path (/dev/zero, a
// growing log) from exhausting memory.
constexpr std::uint64_t kMaxReadFileBytes = 64u * 1024 * 1024;

// Why ReadFile failed, from the errno it left (0 or unknown: "the file cannot be read").
std::string DescribeReadFailure(int error);

struct FileStatus {
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;  // modification time, seconds since 1970
    long mtimeNanoseconds = 0;      // and its sub-second part, for change detection
    std::uint64_t device = 0;       // identity of the file: a save by rename gives a new one
    std::uint64_t inode = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // False when the path does not exist or cannot be examined.
    virtual bool Stat(const std::string& path, FileStatus& status) = 0;
    // Creates one directory level; false when it cannot (a missing parent included) or it exists.
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Total free bytes of the volume holding `path`, found from the path itself or from its nearest
    // existing ancestor. False when no volume can be queried.
    virtual bool FreeBytes(const std::string& path, std::uint64_t& bytes) = 0;
    // The whole file, bytes as they are. Only a regular file of at most kMaxReadFileBytes is read: a
    // directory, FIFO, device or socket is refused without blocking, and so is a larger file (before
    // it is read whole). On failure errno says why: EISDIR a directory, EINVAL not a regular file,
    // EFBIG too large, else the system's reason (ENOENT, EACCES, ...).
    virtual bool ReadFile(const std::string& path, std::string& contents) = 0;
    // Appends `data` with a single write to the file opened for appending (created when missing), so a
    // line never tears or interleaves with another writer's.
    virtual bool AppendFile(const std::string& path, const std::string& data) = 0;
};

// The installed file system: the real one unless a test installed another.
FileSystem& GetFileSystem();
// nullptr restores the real one. REQUIRES: no engine thread is using the file system.
void SetFileSystem(FileSystem* fs);

// The real file system of this machine.
std::unique_ptr<FileSystem> CreateNativeFileSystem();

// Passes everything to another file system and counts the calls (tests and benchmarks).
class CountingFileSystem : public FileSystem {
public:
    explicit CountingFileSystem(FileSystem& inner) : m_inner(inner) {}
    bool Stat(const std::string& path, FileStatus& status) override;
    bool MakeDirectory(const std::string& path) override;
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override;
    bool ReadFile(const std::string& path, std::string& contents) override;
    bool AppendFile(const std::string& path, const std::string& data) override;
    int Stats() const { return m_stats; }
    int Reads() const { return m_reads; }
    int Appends() const { return m_appends; }

private:
    FileSystem& m_inner;
    std::atomic<int> m_stats{0};
    std::atomic<int> m_reads{0};
    std::atomic<int> m_appends{0};
};

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs) { SetFileSystem(&fs); }
    ~ScopedFileSystem() { SetFileSystem(nullptr); }
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

// This machine's name.
std::string ComputerName();

}  // namespace platform
}  // namespace VTL
