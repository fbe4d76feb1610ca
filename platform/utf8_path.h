// Paths as the engine holds them, UTF-8 strings, and as std::filesystem holds them. A path made from a
// narrow string, and its string(), are in the local code page on Windows, which cannot hold every name
// ("C:/Users/Zoë/Ämter" would name another folder, or none); these convert from and to UTF-8 on every
// platform (where the system's names are bytes, the bytes are the path). Code that uses std::filesystem or
// the file streams takes its paths through them. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace VTL {
namespace platform {

// The path named by the UTF-8 text `utf8`.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::u8path(utf8); }
// The path as UTF-8 text, with the system's separators.
inline std::string Utf8Of(const std::filesystem::path& path) { return path.u8string(); }
// The path as UTF-8 text with forward slashes, the engine's form of a path on every platform.
inline std::string GenericUtf8Of(const std::filesystem::path& path) { return path.generic_u8string(); }

}  // namespace platform
}  // namespace VTL
