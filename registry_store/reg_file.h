// Registry files (.reg), the text format in which a registry editor exports and imports keys, so that a
// registry exported from an instrument PC loads as it is.
//
// Read: "Windows Registry Editor Version 5.00" files in UTF-16LE with a byte-order mark or in UTF-8 (with
// or without one), and REGEDIT4 files (UTF-8, or the Western code page when not UTF-8); CRLF or LF line
// ends; ";" comment lines; [KEY] and [-KEY]; "name"= or @= followed by a "string" (escapes \\ and \"),
// dword:, hex:, hex(N): with N any type in hex (data continued over lines that end in a backslash), or -
// to delete the value. Strings become REG_SZ values of narrow UTF-8 bytes with a terminating zero, as the
// engine reads them; hex data are stored byte for byte as given, whatever their type (hex(2) and hex(7)
// of a Version 5 file hold UTF-16LE text, and keep it).
//
// Also read, each with a warning that names the line, forms real files have that are unambiguous: "#"
// comment lines; values after a [-KEY] deletion (skipped: they have no key to go into); lines ending in
// CR CR LF; white space or a ";" comment after the header. A file without a byte-order mark whose text is
// not UTF-8 is read in the Western code page (Windows-1252), whatever its header, so names and text are
// always stored as UTF-8. Keys nest at most kMaxKeyDepth levels.
//
// A file is parsed whole before anything is applied, and then applied in one transaction, so a file with
// an error changes nothing. Errors name the line: "line 12: ...", and so do warnings.
//
// Written: Version 5 files with CRLF line ends, in UTF-16LE with a byte-order mark (as a registry editor
// writes them) or UTF-8. Importing an export into an empty hive gives the same keys and values.
// Thread-safety: as the registry passed in.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace VTL {
namespace platform {

enum class RegFileEncoding { kUtf16Le, kUtf8 };

// How the hex(1), hex(2) and hex(7) data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) of a Version 5 file are read
// and written. kBytes: byte for byte, as the file gives them (what the hives keep). kUtf16: as the
// UTF-16LE text a registry editor writes there, converted to and from the engine's UTF-8 text, for a store
// that converts text itself (the system registry): hex text data that are not UTF-16 are then an error
// of their line; REGEDIT4 files' hex data stay bytes.
enum class RegFileText { kBytes, kUtf16 };

// The changes a file asks for, in file order. False with the reason in *error (when given).
// Warnings ("line N: ...") are appended to *warnings (when given) on success only.
bool ParseRegFile(const std::string& bytes, std::vector<RegistryChange>* changes, std::string* error,
                  std::vector<std::string>* warnings = nullptr, RegFileText text = RegFileText::kBytes);
// Parses `bytes` (a whole file) and applies it all or nothing.
bool ImportRegText(Registry& registry, const std::string& bytes, std::string* error,
                   std::vector<std::string>* warnings = nullptr, RegFileText text = RegFileText::kBytes);
bool ImportRegFile(Registry& registry, const std::string& path, std::string* error,
                   std::vector<std::string>* warnings = nullptr, RegFileText text = RegFileText::kBytes);

// The file for a key and everything below it ("HKEY_LOCAL_MACHINE\Software\X", or a root alone), or for
// every root when `keyPath` is empty. Fails for a missing key and for a name holding a line break (no
// file could carry it).
bool ExportRegText(Registry& registry, const std::string& keyPath, RegFileEncoding encoding, std::string* bytes,
                   std::string* error, RegFileText text = RegFileText::kBytes);
// Writes the export to `path` (through a temporary file beside it, so a failed export leaves no torn file).
bool ExportRegFile(Registry& registry, const std::string& keyPath, const std::string& path,
                   RegFileEncoding encoding, std::string* error, RegFileText text = RegFileText::kBytes);

}  // namespace platform
}  // namespace VTL
