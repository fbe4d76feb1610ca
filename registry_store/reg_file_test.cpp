/*
 * These tests import registry text into fresh in-memory hives and read the result back through the
 * Registry interface, then export hives and check the text. The helpers at the top either build
 * file bytes from plain LF text or turn a store into something comparable: Value gives one value,
 * Dump the whole store as text. kAllFeatures is the shared input: one test checks it value by
 * value, and later tests rely on that when they use it as a reference or as the base of RichHive.
 * Failure tests compare dumps or look values up afterwards to show that a rejected file left
 * nothing behind.
 */
#include "registry_store/reg_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "registry_store/hive.h"
#include "common/testing/scratch.h"
#include "platform/fault/fault_registry.h"

namespace VTL {
namespace platform {
namespace {

// Every key and value of a store, one line each, independent of the .reg code.
void DumpKey(Registry& r, HKEY key, const std::string& path, std::string& out)
{
    std::vector<RegistryValue> values;
    std::vector<std::string> names;
    // A failed ASSERT returns from the enclosing function, which must therefore return void; that
    // is why the text comes back through `out`. A failure in a child key ends that call alone, and
    // the parent goes on to close the child and visit the next one.
    ASSERT_EQ(kErrorSuccess, r.EnumValues(key, &values));
    ASSERT_EQ(kErrorSuccess, r.EnumKeys(key, &names));
    // The key's own line comes first, then its values, then its subkeys in the order the store
    // lists them. Two dumps are therefore equal only if the order matches too, and a key without
    // values still shows.
    out += "[" + path + "]\n";
    for (const RegistryValue& v : values) {
        out += "  " + v.name + " type " + std::to_string(v.type) + ":";
        // Room for a space, two digits and the terminating zero: 0xff becomes " ff", which fills
        // all four characters.
        char hex[4];
        for (BYTE b : v.data) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            out += hex;
        }
        out += "\n";
    }
    for (const std::string& n : names) {
        HKEY child = nullptr;
        ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(key, n, kKeyRead, &child));
        DumpKey(r, child, path + "\\" + n, out);
        r.CloseKey(child);
    }
}

// Each root gets its line even when nothing is below it, so the dump of a new hive is not empty
// and can serve as a "before" picture.
std::string Dump(Registry& r)
{
    std::string out;
    for (HKEY root : {kRootClassesRoot, kRootCurrentUser, kRootLocalMachine, kRootUsers, kRootCurrentConfig})
        DumpKey(r, root, RootKeyName(root), out);
    return out;
}

// The value's type and bytes, or type 0xDEAD when it cannot be read.
std::pair<DWORD, std::vector<BYTE>> Value(Registry& r, const std::string& path, const std::string& name)
{
    HKEY root = nullptr, key = nullptr;
    std::string sub;
    // A bad path, a missing key and a missing value all give this same result, so callers compare
    // the type with 0xDEAD to show absence. An existing value without data differs from it by its
    // real type.
    std::pair<DWORD, std::vector<BYTE>> result(0xDEAD, {});
    if (!SplitRegistryPath(path, &root, &sub) || r.OpenKeyEx(root, sub, kKeyRead, &key) != kErrorSuccess) return result;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and asks for the size alone; the second fills a buffer of
    // exactly that size. For a value of zero bytes the buffer is empty, and the result is its type
    // with no data.
    if (r.QueryValueEx(key, name, &type, nullptr, &size) == kErrorSuccess) {
        std::vector<BYTE> data(size);
        if (r.QueryValueEx(key, name, &type, data.data(), &size) == kErrorSuccess) result = {type, data};
    }
    r.CloseKey(key);
    return result;
}

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
// The terminator is added as a character, because appending the literal "\0" would add nothing.
// Sz("") is thus one zero byte, which is not the same as a value with no data.
std::vector<BYTE> Sz(const std::string& s) { return Bytes(std::string(s) + '\0'); }

std::string Utf16(const std::string& ascii)
{
    // Starts with the byte-order mark and follows each character with a zero high byte, so 'W'
    // becomes 57 00. This holds for ASCII input such as kAllFeatures; UTF-8 bytes above 0x7F would
    // each turn into a separate wrong character.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string Crlf(const std::string& lf)
{
    std::string out;
    for (char c : lf) {
        // The input must have bare LF ends. Text that already has CR LF would come out as CR CR
        // LF, a form the reader accepts but warns about.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Every feature of the format once (LF line ends, UTF-8).
const char kAllFeatures[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; a comment, and an indented one below\n"
    "   ; [HKEY_LOCAL_MACHINE\\NotAKey]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant]\n"
    "\"VTL configuration file\"=\"C:\\\\Brevant\\\\config.xml\"\n"
    "@=\"default text\"\n"
    "\"Quote \\\"in\\\" name\"=\"say \\\"hi\\\"\"\n"
    "\"Empty\"=\"\"\n"
    "\"Count\" = dword:0000000a\n"
    "\"Max\"=DWORD:FFFFFFFF\n"
    "\"Short\"=dword:5\n"
    "\"Blob\"=hex:01,02,ff\n"
    "\"NoData\"=hex:\n"
    "\"None\"=hex(0):\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"Odd\"=hex(100000):aa,\\\n"
    "  bb,\\\n"
    "\tcc\n"
    "\"Text as hex\"=hex(1):41,42,00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Old]\n"
    "\"gone\"=\"x\"\n"
    "\"keep\"=\"y\"\n"
    "\"never there\"=-\n"
    "[HKEY_CURRENT_USER\\Software\\Old\\Sub\\Deeper]\n"
    "\"v\"=\"1\"\n"
    "[-HKEY_CURRENT_USER\\Software\\Old\\Sub]\n"
    "[-HKEY_CURRENT_USER\\Software\\Never\\There]\n"
    "[hkey_current_user\\software\\old]\n"
    "\"GONE\"=-\n"
    "[HKEY_USERS\\.DEFAULT\\Empty key]\n";

// The end of kAllFeatures tests order as well as syntax: "gone" and "keep" are set, Sub\Deeper is
// created, Sub is deleted, and the key is then named again in lower case to delete "GONE". The
// expected outcome, "keep" present and the others absent, needs changes applied in file order and
// names matched without regard to case. Deleting "never there" and Never\There must succeed
// although neither exists.
TEST(RegFileImport, EveryFeatureLandsAsItsValue)
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    std::string error;
    ASSERT_TRUE(ImportRegText(*hive, kAllFeatures, &error)) << error;

    const std::string b = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant";
    struct Case {
        std::string path, name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {b, "VTL configuration file", kRegSz, Sz("C:\\Brevant\\config.xml")},
        {b, "", kRegSz, Sz("default text")},
        {b, "Quote \"in\" name", kRegSz, Sz("say \"hi\"")},
        {b, "Empty", kRegSz, Sz("")},
        {b, "Count", kRegDword, {10, 0, 0, 0}},
        {b, "Max", kRegDword, {0xff, 0xff, 0xff, 0xff}},
        {b, "Short", kRegDword, {5, 0, 0, 0}},
        {b, "Blob", kRegBinary, {1, 2, 0xff}},
        {b, "NoData", kRegBinary, {}},
        {b, "None", kRegNone, {}},
        {b, "Expand", kRegExpandSz, {0x25, 0, 0x41, 0, 0x25, 0, 0, 0}},
        {b, "Multi", kRegMultiSz, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {b, "Quad", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}},
        {b, "Odd", 0x100000, {0xaa, 0xbb, 0xcc}},
        {b, "Text as hex", kRegSz, {0x41, 0x42, 0}},
        {"HKEY_CURRENT_USER\\Software\\Old", "keep", kRegSz, Sz("y")},
        {"HKEY_CURRENT_USER\\Software\\Old", "gone", 0xDEAD, {}},
        {"HKEY_CURRENT_USER\\Software\\Old\\Sub\\Deeper", "v", 0xDEAD, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        auto v = Value(*hive, c.path, c.name);
        EXPECT_EQ(c.type, v.first);
        EXPECT_EQ(c.data, v.second);
    }
    HKEY k = nullptr;
    // Deleting Sub must take Deeper with it, and the key named in the indented comment must not
    // have been created.
    EXPECT_EQ(kErrorFileNotFound, hive->OpenKeyEx(kRootCurrentUser, "Software\\Old\\Sub", kKeyRead, &k));
    EXPECT_EQ(kErrorFileNotFound, hive->OpenKeyEx(kRootLocalMachine, "NotAKey", kKeyRead, &k));
    // A key line with no values under it must still create its key.
    ASSERT_EQ(kErrorSuccess, hive->OpenKeyEx(kRootUsers, ".DEFAULT\\Empty key", kKeyRead, &k));
    hive->CloseKey(k);
}

TEST(RegFileImport, EncodingsAndLineEndsReadAlike)
{
    std::unique_ptr<Registry> reference = CreateMemoryHive();
    ASSERT_TRUE(ImportRegText(*reference, kAllFeatures, nullptr));
    // The previous test vouches for the content of this reference, so here it is enough that every
    // other form gives an identical dump.
    const std::string expected = Dump(*reference);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-8 CRLF", Crlf(kAllFeatures)},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + std::string(kAllFeatures)},
        {"UTF-16LE CRLF", Utf16(Crlf(kAllFeatures))},
        {"UTF-16LE LF", Utf16(kAllFeatures)},
        {"REGEDIT4", "REGEDIT4" + std::string(kAllFeatures).substr(std::string(kAllFeatures).find('\n'))},
    };
    // The REGEDIT4 row keeps everything from the first line feed of kAllFeatures on and puts the
    // other header in front, so the body is the same in all rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Registry> hive = CreateMemoryHive();
        std::string error;
        ASSERT_TRUE(ImportRegText(*hive, c.bytes, &error)) << error;
        EXPECT_EQ(expected, Dump(*hive));
    }
}

TEST(RegFileImport, TextBecomesUtf8)
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    // A REGEDIT4 file in the Western code page (e-acute, euro sign), and one in UTF-8.
    ASSERT_TRUE(ImportRegText(*hive, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"t\"=\"caf\xE9 \x80\"\r\n", nullptr));
    // C3 A9 is valid UTF-8 and must be kept as it is. In the file above, E9 followed by a space is
    // not, so that file is read in the code page, where E9 becomes C3 A9 and 80 becomes E2 82 AC.
    ASSERT_TRUE(ImportRegText(*hive, "REGEDIT4\n[HKEY_CURRENT_USER\\B]\n\"t\"=\"caf\xC3\xA9\"\n", nullptr));
    EXPECT_EQ(Sz("caf\xC3\xA9 \xE2\x82\xAC"), Value(*hive, "HKEY_CURRENT_USER\\A", "t").second);
    EXPECT_EQ(Sz("caf\xC3\xA9"), Value(*hive, "HKEY_CURRENT_USER\\B", "t").second);

    // A file written by a registry editor.
    std::string error;
    // The macro must expand to a string literal, since the path is formed by joining adjacent
    // literals.
    ASSERT_TRUE(ImportRegFile(*hive, VANTREL_SOURCE_DIR "/platform/testdata/regedit_export.reg", &error)) << error;
    EXPECT_EQ(Sz("C:\\Brevant\\Config\\vtl_config.xml"),
              Value(*hive, "HKEY_LOCAL_MACHINE\\Software\\Brevant", "VTL configuration file").second);
    EXPECT_EQ(Sz("Zo\xC3\xAB M\xC3\xBCller"),
              Value(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Strova\\Instruments", "Operator").second);
    EXPECT_EQ(Sz("D:\\Projects\\Dem\xC3\xB6"),
              Value(*hive, "HKEY_CURRENT_USER\\Software\\Brevant\\Trevolt", "Last project").second);
    auto path = Value(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Trevolt\\Configuration", "MethodPath");
    EXPECT_EQ(kRegExpandSz, path.first);
    EXPECT_EQ(68u, path.second.size());  // 33 UTF-16 characters and the terminating zero, as given
    EXPECT_EQ(kRegDword, Value(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\InstrumentControl", "Serial").first);
    // The default value exists but is empty, so one zero byte is expected; a missing value would
    // give no bytes at all.
    EXPECT_EQ(Sz(""), Value(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Trevolt\\Configuration", "").second);
}

// "\\k\\k..." `levels` deep.
std::string Deep(int levels)
{
    // Deep(513) gives 513 one-letter names, one level more than the limit in the expected message,
    // while each name stays far below the limit on name length.
    std::string path;
    for (int i = 0; i < levels; ++i) path += "\\k";
    return path;
}

TEST(RegFileImport, AMalformedLineNamesItsNumberAndAppliesNothing)
{
    // Each file sets a value on lines 2 and 3 before its error on line 4.
    const std::string good = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Good]\n\"v\"=\"1\"\n";
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"Windows Registry Editor Version 4.00\n[HKEY_LOCAL_MACHINE\\A]\n", "line 1: not a registry file"},
        {"", "line 1: the file is empty"},
        {good + "[HKEY_LOCAL_MACHINE\\A\n", "line 4: a key line must end with ]"},
        {good + "[HKEY_NOWHERE\\A]\n", "line 4: unknown root key"},
        {good + "[-HKEY_LOCAL_MACHINE]\n", "line 4: a root key cannot be deleted"},
        {"Windows Registry Editor Version 5.00\n\"v\"=\"2\"\n", "line 2: a value outside a key"},
        {good + "[-HKEY_LOCAL_MACHINE\\Good]\n\"v\"=dword:xyz\n", "line 5: dword:"},  // skipped, still checked
        {"Windows Registry Editor Version 5.00 junk\n", "line 1: not a registry file"},
        {good + "[HKEY_LOCAL_MACHINE" + Deep(513) + "]\n", "line 4: the key nests deeper than 512 levels"},
        {good + "\"a\"=dword:123456789\n", "line 4: dword:"},
        {good + "\"a\"=dword:\n", "line 4: dword:"},
        {good + "\"a\"=dword:12g4\n", "line 4: dword:"},
        {good + "\"a\"=hex:0g\n", "line 4: bad byte"},
        {good + "\"a\"=hex:123\n", "line 4: bad byte"},
        {good + "\"a\"=hex:01,,02\n", "line 4: an empty byte"},
        {good + "\"a\"=hex(2:00\n", "line 4: hex("},
        {good + "\"a\"=hex(2)00\n", "line 4: : expected"},
        {good + "\"a\"=hex:01,\\\n  02,\\\n  zz\n", "line 6: bad byte"},
        {good + "\"a\"=hex:01,\\\n", "line 4: the data continue, but the next line is empty"},
        {good + "\"a\"=hex:01,\\", "line 4: the data continue, but the next line is empty or missing"},
        {good + "\"a\"=hex:01,\\\n\n  02\n", "line 4: the data continue, but the next line is empty"},
        {good + "\"a\"=\"unterminated\n", "line 4: a quoted text has no closing quote"},
        {good + "\"a\"=\"bad \\q escape\"\n", "line 4: unknown escape \\q"},
        {good + "\"a\"=\"x\" trailing\n", "line 4: text after the closing quote"},
        {good + "\"a\" \"b\"\n", "line 4: = expected"},
        {good + "\"a\"=word:1\n", "line 4: unrecognised value data"},
        {good + "just text\n", "line 4: unrecognised line"},
        {good + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", "line 4: a key name is longer"},
        {good + "\"" + std::string(16384, 'v') + "\"=\"\"\n", "line 4: a value name is longer"},
        {Utf16(good) + std::string("\x00\xD8\n\x00", 4), "line 4: the text is not valid UTF-16"},
    };
    // Some rows sit just past a limit: a key name of 256 characters where 255 are allowed, a value
    // name of 16384 where 16383 are. A bad byte in continued data is reported on its own line (6),
    // but a missing continuation on the line with the backslash (4). The last row appends the
    // bytes 00 D8 0A 00, a high surrogate followed by a line feed instead of its partner; its
    // length is given because the bytes include zeros.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::unique_ptr<Registry> hive = CreateMemoryHive();
        const std::string before = Dump(*hive);
        std::string error;
        EXPECT_FALSE(ImportRegText(*hive, c.bytes, &error));
        // Finding the text at position 0 means the error must begin with it, so the line number is
        // checked exactly while the wording after the given part is free.
        EXPECT_EQ(0u, error.find(c.message)) << error;
        EXPECT_EQ(before, Dump(*hive));
    }
}

// Forms real files have that are unambiguous: read, each with a warning naming its line.
TEST(RegFileImport, RealWorldFormsImportWithAWarningNamingTheLine)
{
    // Kept without a line end, so that rows can put CR CR LF, a comment or a vertical tab directly
    // after the header.
    const std::string h5 = "Windows Registry Editor Version 5.00";
    struct Case {
        std::string bytes;
        std::vector<std::string> warnings;
    } cases[] = {
        {h5 + "\n# exported by hand\n[HKEY_CURRENT_USER\\A]\n\"t\"=\"x\"\n",
         {"line 2: a comment starting with # (read as a comment)"}},
        {h5 + "\n[-HKEY_CURRENT_USER\\Old]\n\"u\"=hex:01,\\\n  02\n[HKEY_CURRENT_USER\\A]\n\"t\"=\"x\"\n",
         {"line 3: a value after a key deletion has no key to go into (skipped)"}},
        {h5 + "\r\r\n[HKEY_CURRENT_USER\\A]\r\r\n\"t\"=\"x\"\r\r\n", {"line 1: lines end in CR CR LF (read as CR LF)"}},
        {h5 + " \t; written by a tool\n[HKEY_CURRENT_USER\\A]\n\"t\"=\"x\"\n", {"line 1: text after the header ignored"}},
        {h5 + "\v\n[HKEY_CURRENT_USER\\A]\n\"t\"=\"x\"\n", {"line 1: text after the header ignored"}},
        // Version 5 without a byte-order mark in the Western code page: text stored as UTF-8.
        {h5 + "\n[HKEY_CURRENT_USER\\A]\n\"t\"=\"x\"\n\"caf\xE9\"=\"\x80\"\n",
         {"line 1: the text is not UTF-8: read in the Windows-1252 code page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::unique_ptr<Registry> hive = CreateMemoryHive();
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ImportRegText(*hive, c.bytes, &error, &warnings)) << error;
        // Comparing whole lists also fixes the number of warnings. Three lines end in CR CR LF in
        // that row, yet one warning naming the first is expected; a skipped value continued over
        // two lines also warns once, at its first line.
        EXPECT_EQ(c.warnings, warnings);
        EXPECT_EQ(Sz("x"), Value(*hive, "HKEY_CURRENT_USER\\A", "t").second);
        // The skipped value must not bring its deleted key back. In rows that never mention Old,
        // this holds trivially.
        EXPECT_EQ(0xDEADu, Value(*hive, "HKEY_CURRENT_USER\\Old", "u").first);
    }
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    // Index 5 is the Windows-1252 row, the last one, so adding or moving rows above it means
    // changing this index. Both the value name and its text must have been converted: E9 to C3 A9,
    // and 80 to E2 82 AC.
    ASSERT_TRUE(ImportRegText(*hive, cases[5].bytes, nullptr));
    EXPECT_EQ(Sz("\xE2\x82\xAC"), Value(*hive, "HKEY_CURRENT_USER\\A", "caf\xC3\xA9").second);
    std::string exported;
    // Writing UTF-16 means decoding the stored name, so this export shows that converted text can
    // be written out again.
    ASSERT_TRUE(ExportRegText(*hive, "HKEY_CURRENT_USER\\A", RegFileEncoding::kUtf16Le, &exported, nullptr));
}

TEST(RegFileImport, AStoreThatRefusesTheChangesImportsNothing)
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    // The import goes through `faults`, set to fail one write, while the check afterwards reads
    // `hive` directly and so sees what the store really holds.
    FaultRegistry faults(*hive);
    faults.FailNextWrites(1, kErrorDiskFull);
    std::string error;
    EXPECT_FALSE(ImportRegText(faults, kAllFeatures, &error));
    EXPECT_NE(std::string::npos, error.find("nothing was imported")) << error;
    EXPECT_EQ(0xDEADu, Value(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant", "Count").first);

    EXPECT_FALSE(ImportRegFile(*hive, "/nonexistent/file.reg", &error));
    EXPECT_NE(std::string::npos, error.find("cannot open /nonexistent/file.reg")) << error;
}

// A hive with every kind of value, odd ones included.
std::unique_ptr<Registry> RichHive()
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    // EXPECT is used throughout because this function returns a value, and ASSERT compiles only in
    // functions returning void. The second import overwrites some values of the first, so the
    // order of the two matters to the export tests.
    EXPECT_TRUE(ImportRegText(*hive, kAllFeatures, nullptr));
    EXPECT_TRUE(ImportRegFile(*hive, VANTREL_SOURCE_DIR "/platform/testdata/regedit_export.reg", nullptr));
    HKEY k = nullptr;
    // The last key name holds quotes, a space and brackets. Key lines have no escapes, so it is
    // written as it stands and its line ends in "]]"; a reader must take the last bracket as the
    // end of the key.
    EXPECT_EQ(kErrorSuccess, hive->CreateKeyEx(kRootClassesRoot, "Odd\\Back\\\"quoted\" [key]", kKeyAllAccess, &k));
    struct V {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } values[] = {
        {"no terminator", kRegSz, Bytes("abc")},
        {"inner zero", kRegSz, Bytes(std::string("a\0b\0", 4))},
        {"line\\break", kRegSz, Sz("one\r\ntwo")},
        {"not utf-8", kRegSz, Sz("\xE9t\xE9")},
        {"empty text", kRegSz, {}},
        {"two-byte dword", kRegDword, {1, 2}},
        {"long binary", kRegBinary, std::vector<BYTE>(300, 0x5a)},
        {"\xC3\xBC name", kRegSz, Sz("\xE2\x82\xAC 5")},
    };
    // Sizes are passed explicitly, so inner zeros and missing terminators reach the store. These
    // values test what the plain forms cannot carry: a quoted string comes back with a terminating
    // zero, so "abc" without one needs hex, and dword: stands for four bytes, so a two-byte value
    // needs hex too.
    for (const V& v : values)
        EXPECT_EQ(kErrorSuccess, hive->SetValueEx(k, v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size())));
    hive->CloseKey(k);
    return hive;
}

TEST(RegFileExport, ExportThenImportGivesTheSameHive)
{
    std::unique_ptr<Registry> hive = RichHive();
    const std::string original = Dump(*hive);
    for (RegFileEncoding encoding : {RegFileEncoding::kUtf16Le, RegFileEncoding::kUtf8}) {
        std::string bytes, error;
        ASSERT_TRUE(ExportRegText(*hive, "", encoding, &bytes, &error)) << error;
        std::unique_ptr<Registry> copy = CreateMemoryHive();
        ASSERT_TRUE(ImportRegText(*copy, bytes, &error)) << error;
        // This comparison does not use the .reg code, so a mistake that reader and writer share
        // would still show here.
        EXPECT_EQ(original, Dump(*copy));
        std::string again;
        ASSERT_TRUE(ExportRegText(*copy, "", encoding, &again, &error)) << error;
        // A second export must match byte for byte, which also requires the import to keep the
        // order of keys and values.
        EXPECT_EQ(bytes, again);
    }
}

TEST(RegFileExport, WritesTheRegistryEditorsFormat)
{
    std::unique_ptr<Registry> hive = RichHive();
    std::string utf8, utf16, error;
    // The path may use the short root name and other letter case, and below it may end in a
    // backslash. The exported heading has the root's full name but keeps the caller's spelling of
    // the rest, hence "software\brevant" in the expected text.
    ASSERT_TRUE(ExportRegText(*hive, "hklm\\software\\brevant", RegFileEncoding::kUtf8, &utf8, &error)) << error;
    ASSERT_TRUE(ExportRegText(*hive, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\", RegFileEncoding::kUtf16Le, &utf16, &error));
    EXPECT_EQ(0u, utf16.find("\xFF\xFEW\0i\0n\0"));

    // Values appear in the order they were first set. The first one holds the path from the
    // registry editor's file, which replaced the text from kAllFeatures without losing its place.
    // Numbers are written in one form: dword:5 comes back as 00000005 and FFFFFFFF in lower case.
    std::string expectedHead =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\software\\brevant]\r\n"
        "\"VTL configuration file\"=\"C:\\\\Brevant\\\\Config\\\\vtl_config.xml\"\r\n"
        "@=\"default text\"\r\n"
        "\"Quote \\\"in\\\" name\"=\"say \\\"hi\\\"\"\r\n"
        "\"Empty\"=\"\"\r\n"
        "\"Count\"=dword:0000000a\r\n"
        "\"Max\"=dword:ffffffff\r\n"
        "\"Short\"=dword:00000005\r\n"
        "\"Blob\"=hex:01,02,ff\r\n"
        "\"NoData\"=hex:\r\n"
        "\"None\"=hex(0):\r\n"
        "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n";
    EXPECT_EQ(0u, utf8.find(expectedHead)) << utf8;
    EXPECT_NE(std::string::npos, utf8.find("\"Odd\"=hex(100000):aa,bb,cc\r\n"));
    // How a value was written in the imported file is not remembered: the bytes 41 42 00 are a
    // properly terminated string, so they come out quoted.
    EXPECT_NE(std::string::npos, utf8.find("\"Text as hex\"=\"AB\"\r\n"));
    EXPECT_NE(std::string::npos, utf8.find("\r\n[HKEY_LOCAL_MACHINE\\software\\brevant\\InstrumentControl]\r\n"));
    EXPECT_EQ(std::string::npos, utf8.find("Strova"));  // only the key asked for

    std::string all;
    ASSERT_TRUE(ExportRegText(*hive, "", RegFileEncoding::kUtf8, &all, &error));
    EXPECT_NE(std::string::npos, all.find("\"no terminator\"=hex(1):61,62,63\r\n"));
    // The type number of a DWORD is 4, so data of the wrong length keep their type through hex(4).
    EXPECT_NE(std::string::npos, all.find("\"two-byte dword\"=hex(4):01,02\r\n"));
    EXPECT_NE(std::string::npos, all.find("[HKEY_CLASSES_ROOT\\Odd\\Back\\\"quoted\" [key]]\r\n"));
    // Long data wrap into lines of at most 80 characters.
    std::istringstream lines(all);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        // getline removes the line feed but leaves the CR, so a line of 80 characters measures 81
        // here.
        EXPECT_LE(line.size(), 81u) << line;  // with its CR
        if (line.compare(0, 2, "  ") == 0) ++continued;
    }
    // Each byte takes three characters, so about 25 fit on a line after the indent and before the
    // backslash. The 300 bytes of "long binary" alone therefore need more than ten continuation
    // lines.
    EXPECT_GE(continued, 10);
}

// For a store that converts text itself (the system registry): the hex text of a Version 5 file is the
// UTF-16 a registry editor writes, read as the engine's UTF-8 and written back as UTF-16.
TEST(RegFileText, HexTextIsUtf16ForAStoreThatConvertsText)
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n"
                             "\"Multi\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
                             "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n\"Bin\"=hex:61,00\r\n";
    std::string error;
    ASSERT_TRUE(ImportRegText(*hive, file, &error, nullptr, RegFileText::kUtf16)) << error;
    // Ten bytes of UTF-16 become six of UTF-8: "a" and each of the three zeros shrink to one byte,
    // while e9 00 becomes C3 A9. The inner zeros separate the strings and must survive. "Bin" has
    // no text type, so its 61 00 is left alone.
    EXPECT_EQ(Bytes(std::string("a\0\xC3\xA9\0\0", 6)), Value(*hive, "HKEY_CURRENT_USER\\T", "Multi").second);
    EXPECT_EQ(Sz("%A%"), Value(*hive, "HKEY_CURRENT_USER\\T", "Expand").second);
    EXPECT_EQ(Bytes(std::string("a\0", 2)), Value(*hive, "HKEY_CURRENT_USER\\T", "Bin").second);

    std::string out;
    // The file's encoding and the form of its hex text are separate choices: this file is UTF-8,
    // yet its hex(7) and hex(2) data are UTF-16 and match the input again.
    ASSERT_TRUE(ExportRegText(*hive, "HKEY_CURRENT_USER\\T", RegFileEncoding::kUtf8, &out, &error, RegFileText::kUtf16));
    EXPECT_NE(std::string::npos, out.find("\"Multi\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\"Bin\"=hex:61,00\r\n")) << out;

    // Hex text that is no UTF-16 names its line and imports nothing; REGEDIT4's hex data stay bytes.
    EXPECT_FALSE(ImportRegText(*hive, "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\U]\r\n"
                                      "\"odd\"=hex(2):41,00,00\r\n",
                               &error, nullptr, RegFileText::kUtf16));
    // Three bytes cannot be split into two-byte units, so the line is refused, and the key U named
    // before it must not be created either.
    EXPECT_NE(std::string::npos, error.find("line 3: the hex(2) data are not UTF-16 text")) << error;
    EXPECT_EQ(0xDEADu, Value(*hive, "HKEY_CURRENT_USER\\U", "odd").first);
    ASSERT_TRUE(ImportRegText(*hive, "REGEDIT4\r\n[HKEY_CURRENT_USER\\U]\r\n\"t\"=hex(2):41,42,00\r\n", &error,
                              nullptr, RegFileText::kUtf16));
    // With the same setting, the REGEDIT4 header alone makes the difference: 41 42 00 is already
    // narrow text and is stored unchanged.
    EXPECT_EQ(Sz("AB"), Value(*hive, "HKEY_CURRENT_USER\\U", "t").second);
}

TEST(RegFileExport, ErrorsAndFiles)
{
    std::unique_ptr<Registry> hive = RichHive();
    std::string bytes, error;
    EXPECT_FALSE(ExportRegText(*hive, "HKEY_LOCAL_MACHINE\\Missing", RegFileEncoding::kUtf8, &bytes, &error));
    EXPECT_EQ("no such key: HKEY_LOCAL_MACHINE\\Missing", error);
    EXPECT_FALSE(ExportRegText(*hive, "HKEY_SOMEWHERE", RegFileEncoding::kUtf8, &bytes, &error));

    HKEY k = nullptr;
    // The key is made through the Registry interface because no .reg file could create it. The
    // export asks for the root above it, so the failure must come from a name met on the way down.
    ASSERT_EQ(kErrorSuccess, hive->CreateKeyEx(kRootCurrentUser, "Broken\nName", kKeyAllAccess, &k));
    hive->CloseKey(k);
    EXPECT_FALSE(ExportRegText(*hive, "HKEY_CURRENT_USER", RegFileEncoding::kUtf8, &bytes, &error));
    EXPECT_NE(std::string::npos, error.find("line break")) << error;
    // The key must go before the exports of all roots below, which would otherwise fail for the
    // same reason.
    ASSERT_EQ(kErrorSuccess, hive->DeleteKeyTree(kRootCurrentUser, "Broken\nName"));

    const std::string dir = VTL::testing::MakeScratchDir("vantrel-reg");
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/export.reg";
    ASSERT_TRUE(ExportRegFile(*hive, "", file, RegFileEncoding::kUtf16Le, &error)) << error;
    std::unique_ptr<Registry> copy = CreateMemoryHive();
    ASSERT_TRUE(ImportRegFile(*copy, file, &error)) << error;
    // Unlike the in-memory round trip, this one passes through a real file, so the bytes must also
    // survive writing and reading.
    EXPECT_EQ(Dump(*hive), Dump(*copy));
    EXPECT_FALSE(ExportRegFile(*hive, "", dir + "/no/such/dir/x.reg", RegFileEncoding::kUtf8, &error));
    // The file goes first because a directory can be removed only when empty. A failed ASSERT
    // above returns early and leaves both on disk.
    std::remove(file.c_str());
    std::remove(dir.c_str());
}

}  // namespace
}  // namespace platform
}  // namespace VTL
