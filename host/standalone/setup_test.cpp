// The setup folder's formats and loaders, and the SetupHost that brings a folder up and re-reads it.
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "host/application.h"
#include "host/services.h"
#include "host/standalone/ini.h"
#include "host/standalone/setup.h"
#include "host/standalone/setup_host.h"
#include "host/standalone/trace_writer.h"
#include "platform/registry.h"
#include "platform/overlay_env.h"
#include "platform/env.h"

namespace VTL {
namespace standalone {
namespace {

namespace fs = std::filesystem;

// A scratch setup folder for one test: the constructor makes it empty under the system's temporary
// directory and the destructor deletes it with everything in it. Tests write their files through
// it and compare paths against it.
class Folder {
public:
    Folder()
    {
        static const unsigned run = std::random_device()();  // apart from other processes' folders
        static int n = 0;
        // The counter rises before it is used, so two folders alive in one process end in "-1" and
        // "-2". The generic form keeps forward slashes on each platform, which the exact
        // comparisons of paths and error texts below rely on.
        m_path = (fs::temp_directory_path() / ("vantrel-setup-" + std::to_string(run) + "-" + std::to_string(++n)))
                     .generic_string();
        // Clears whatever an earlier process may have left under the same name, so a test starts
        // from an empty folder.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    // Joins by plain text without normalising, so it also builds expected messages: f /
    // "seed.reg:4: " is the start of an error about that file.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& name, const std::string& text) const
    {
        // Makes the parent folder too, so "translations/English.ini" can be written without
        // creating translations first.
        fs::create_directories(fs::path(*this / name).parent_path());
        // Binary mode keeps line endings exactly as the test spells them. The temporary stream
        // closes at the end of the statement, so the text is in the file before the next load or
        // poll.
        std::ofstream(*this / name, std::ios::binary | std::ios::trunc) << text;
    }

private:
    std::string m_path;
};

// Gives the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- the INI format

TEST(IniFormat, SectionsEntriesCommentsAndQuotes)
{
    IniDocument doc;
    std::string error;
    // The first line ends in "\r\n" and the others in "\n": the value "1" expected below shows
    // that the carriage return does not become part of a value.
    ASSERT_TRUE(ParseIni("top = 1\r\n# comment\n; also a comment\n\n[Instrument]\n  Serial Number = VX#1;2  \n"
                         "quoted = \"  padded  \"\nempty =\n",
                         "t.ini", doc, error))
        << error;
    // An entry above the first header belongs to a section with an empty name, so one header in
    // the text makes two sections.
    ASSERT_EQ(doc.sections.size(), 2u);
    EXPECT_EQ(doc.sections[0].name, "");
    EXPECT_EQ(doc.sections[0].entries[0].value, "1");
    const IniSection& s = doc.sections[1];
    EXPECT_EQ(s.name, "Instrument");
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].key, "Serial Number");
    EXPECT_EQ(s.entries[0].value, "VX#1;2");  // no comments after a value
    EXPECT_EQ(s.entries[0].line, 6);
    // Quotes keep the inner spaces, while the unquoted serial number above lost the spaces around
    // it.
    EXPECT_EQ(s.entries[1].value, "  padded  ");
    EXPECT_EQ(s.entries[2].value, "");
}

TEST(IniFormat, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a = 1\n[open\n", "t.ini:2: a section header must end with ']'"},
        {"\n\njust words\n", "t.ini:3: expected 'key = value', '[section]' or a comment, found 'just words'"},
        {"= value\n", "t.ini:1: an entry needs a key before '='"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so an error left by the case before cannot satisfy the comparison.
        IniDocument doc;
        std::string error;
        EXPECT_FALSE(ParseIni(c.text, "t.ini", doc, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(IniFormat, ValueReaders)
{
    bool b = false;
    // Checks the answer and the value together: b starts false, so "Yes" must really set it, and
    // "off" must then clear it again.
    EXPECT_TRUE(ParseIniBool("Yes", b) && b);
    EXPECT_TRUE(ParseIniBool("off", b) && !b);
    EXPECT_FALSE(ParseIniBool("maybe", b));
    double d = 0;
    EXPECT_TRUE(ParseIniDouble(" 2.4e-6 ", d));
    EXPECT_DOUBLE_EQ(d, 2.4e-6);
    // The whole text has to be a number, so a unit after it is refused; "nan" is refused as well,
    // although the C library's own conversion accepts it.
    EXPECT_FALSE(ParseIniDouble("1.5 mbar", d));
    EXPECT_FALSE(ParseIniDouble("nan", d));
    int i = 0;
    EXPECT_TRUE(ParseIniInt("-3", i) && i == -3);
    EXPECT_FALSE(ParseIniInt("3.5", i));
    // Without the C++ escaping the input is a\nb\\n\x. The first \n becomes a line break, the
    // double backslash becomes one and leaves the n after it a letter, and the unknown \x stays as
    // written.
    EXPECT_EQ(UnescapeIniText("a\\nb\\\\n\\x"), "a\nb\\n\\x");
}

// --- the loaders

TEST(SetupLoaders, HostSettingsResolvePathsAgainstTheFolder)
{
    Folder f;
    f.Write("host.ini", "[trace]\nzone2 = 3\nglobal = 1\ndestination = file\nfile = state/t.log\n[drives]\nd = data\nL: = /var/log\n"
                        "[registry]\nhive = state/r.db\nseed = seed.reg\n[alarm_log]\nlock_directory = locks\n"
                        "[translations]\nlanguage = German\n[configuration]\nfile = c.xml\n");
    HostSettings s;
    std::string error;
    ASSERT_TRUE(LoadHostSettings(f.Path(), s, error)) << error;
    EXPECT_EQ(s.trace.zoneLevel, 3);
    EXPECT_EQ(s.trace.globalLevel, 1);
    EXPECT_EQ(s.trace.destination, TraceSettings::FILE);
    // A relative path is joined to the setup folder. None of the files and folders named here
    // exist, so loading the settings does not depend on their being there.
    EXPECT_EQ(s.trace.file, f / "state/t.log");
    // The drive was written as "d" and the next one as "L:": the letter is stored in upper case
    // and the colon is optional.
    EXPECT_EQ(s.drives.at('D'), f / "data");
    // An absolute path stays as it is; on Windows one without a drive is on the folder's drive.
    EXPECT_EQ(s.drives.at('L'), fs::path(f.Path()).root_name().generic_string() + "/var/log");
    EXPECT_EQ(s.hive, f / "state/r.db");
    EXPECT_EQ(s.seed, f / "seed.reg");
    EXPECT_EQ(s.lockDirectory, f / "locks");
    EXPECT_EQ(s.language, "German");
    EXPECT_EQ(s.configuration, f / "c.xml");
}

// Each case breaks one file and expects the exact message with file and line, since that text is
// all a person has to find the mistake.
TEST(SetupLoaders, MistakesAreRefusedWithTheirPlace)
{
    struct Case {
        const char* file;
        const char* text;
        const char* error;  // after the folder's path and "/"
    } cases[] = {
        {"host.ini", "[trace]\nzone = 3\n", "host.ini:2: unknown key 'zone' in [trace]"},
        {"host.ini", "[trace]\ndestination = printer\n", "host.ini:2: 'destination' must be file, stderr or none, not 'printer'"},
        {"host.ini", "[tracing]\n", "host.ini:1: unknown section [tracing]"},
        {"host.ini", "[drives]\nDD = x\n", "host.ini:2: a drive is one letter, such as 'C = drive_c', not 'DD'"},
        {"application.ini", "[application]\nion_source_mode = ESI\n",
         "application.ini:2: 'ion_source_mode' must be ES_MODE, APCI_MODE, APPI_MODE or a mode number, not 'ESI'"},
        {"application.ini", "[repair FIX_GAS]\nGAS = on\n",
         "application.ini:2: a repair sets properties: 'SYMBOL = number'; 'on' is not a number"},
        {"properties.ini", "A = 1\nB = high\n", "properties.ini:2: 'B' must be a number, not 'high'"},
        {"translations/English.ini", "[tX]\ntitle = x\n",
         "translations/English.ini:2: unknown key 'title'; a text is message, advice or console"},
    };
    for (const Case& c : cases) {
        Folder f;
        // The host settings are loaded in every case, so an empty, valid host.ini is needed to get
        // as far as the other loaders. In the host.ini cases the next line replaces it.
        f.Write("host.ini", "");
        f.Write(c.file, c.text);
        std::string error;
        HostSettings hs;
        // Carries the result through the chain: the loader for the case's own file runs only when
        // host.ini loaded, and one check at the end covers both.
        bool ok = LoadHostSettings(f.Path(), hs, error);
        if (ok && std::string(c.file) == "application.ini") {
            ApplicationSettings a;
            ok = LoadApplicationSettings(f / c.file, a, error);
        } else if (ok && std::string(c.file) == "properties.ini") {
            PropertyValues p;
            ok = LoadPropertyValues(f / c.file, p, error);
        } else if (ok && std::string(c.file).find("translations") == 0) {
            Catalogs k;
            ok = LoadCatalogs(f / "translations", k, error);
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(error, f / c.error);
    }
    HostSettings hs;
    std::string error;
    // With no folder at all the error names the folder itself and no line.
    EXPECT_FALSE(LoadHostSettings("/nonexistent/vantrel", hs, error));
    EXPECT_EQ(error, "/nonexistent/vantrel: not a setup folder (no such directory)");
}

TEST(SetupLoaders, ApplicationTargetsAndCatalogs)
{
    Folder f;
    f.Write("application.ini", "[application]\nion_source_mode = APCI_MODE\nnano_flow = yes\ndual_ion_mode = DUAL_APPI\n"
                               "parameter_mode = 27\n[security]\nenabled = true\nlight = true\nrole = 3\n[project]\n"
                               "path = D:\\Projects\\P.PRO\n[data_system]\nenabled = true\nname = CDS-1\n"
                               "[repair FIX_OPERATE]\nOPERATE_STATUS = 1\n");
    ApplicationSettings a;
    std::string error;
    ASSERT_TRUE(LoadApplicationSettings(f / "application.ini", a, error)) << error;
    EXPECT_EQ(a.ionMode, APCI_MODE);
    EXPECT_TRUE(a.nanoFlow);
    EXPECT_EQ(a.dualIonMode, DUAL_APPI);
    EXPECT_EQ(a.parameterMode, 27);
    EXPECT_TRUE(a.securityEnabled && a.securityLight);
    EXPECT_EQ(a.role, 3);
    // Backslashes in a path stay as they are; \n is turned into a line break only in the catalog
    // texts further down.
    EXPECT_EQ(a.projectPath, "D:\\Projects\\P.PRO");
    EXPECT_TRUE(a.dataSystem);
    EXPECT_EQ(a.dataSystemName, "CDS-1");
    ASSERT_EQ(a.fixOperate.properties.size(), 1u);
    EXPECT_EQ(a.fixOperate.properties[0].first, "OPERATE_STATUS");
    // A repair section that is absent is no error and leaves an empty list.
    EXPECT_TRUE(a.fixGas.properties.empty());

    // A missing optional file gives the defaults.
    ApplicationSettings defaults;
    EXPECT_TRUE(LoadApplicationSettings(f / "none.ini", defaults, error));
    EXPECT_TRUE(defaults.present && defaults.acceptFiles);

    f.Write("t.ini", "Bare = 1\n[Instrument]\nSerial Number = VX 1\n");
    TargetEntries t;
    ASSERT_TRUE(LoadTargetEntries(f / "t.ini", t, error)) << error;
    // An entry above the first header keeps its bare key, while one in a section is stored as
    // "Section:Key", the form in which a lookup asks for it.
    EXPECT_EQ(t.at("Bare"), "1");
    EXPECT_EQ(t.at("Instrument:Serial Number"), "VX 1");

    f.Write("translations/English.ini", "[tA]\nmessage = Line one\\nLine two\nadvice = Do it.\n");
    f.Write("translations/German.ini", "[tA]\nmessage = Zeile\n");
    Catalogs c;
    ASSERT_TRUE(LoadCatalogs(f / "translations", c, error)) << error;
    // The file's name without its extension is the language, the section is the text's id, and \n
    // in the file has become a real line break.
    EXPECT_EQ(c.at("English").at("tA").message, "Line one\nLine two");
    EXPECT_EQ(c.at("English").at("tA").advice, "Do it.");
    EXPECT_EQ(c.at("German").at("tA").message, "Zeile");
}

// --- the SetupHost

class SetupHostTest : public ::testing::Test {
protected:
    // A small but complete setup. The current language is German so that the current and the
    // English translator give different texts and cannot be mistaken for each other.
    void SetUp() override
    {
        f.Write("host.ini", "[trace]\ndestination = none\n[translations]\nlanguage = German\n");
        f.Write("properties.ini", "A = 1\nB = 2\n");
        f.Write("target_registry.ini", "[G]\nN = x\n");
        f.Write("application.ini", "[repair FIX_GAS]\nGAS = 1\n");
        f.Write("translations/English.ini", "[tA]\nmessage = Hello\n");
        f.Write("translations/German.ini", "[tA]\nmessage = Hallo\n");
    }

    // The listener is set after the setup is open, so events holds only what happens from then on.
    // No test here starts the watcher: polls and repairs run on the test's own thread, and the
    // vector needs no lock.
    bool Open()
    {
        std::string error;
        bool ok = setup.Open(f.Path(), SetupOptions(), error);
        EXPECT_TRUE(ok) << error;
        setup.SetEventListener([this](const SetupEvent& e) { events.push_back(e); });
        return ok;
    }

    // Gives -1 for a symbol the host does not have, so the tests never use -1 as a property's
    // value.
    double Property(const char* symbol)
    {
        double v = -1;
        return setup.Host().Property(symbol, v) ? v : -1;
    }

    // Declared before the setup so that it is destroyed after it: the host closes while its folder
    // still exists.
    Folder f;
    SetupHost setup;
    std::vector<SetupEvent> events;
};

TEST_F(SetupHostTest, FillsAndInstallsTheHost)
{
    // The checks that follow go through the process-wide functions the engine uses, not through
    // setup, so they show that the host was installed as well as filled.
    ASSERT_TRUE(Open());
    EXPECT_EQ(getPropertyHandleFromSymbol("A") != 0, true);
    EXPECT_EQ(rioPropertyGetLastTransferVal(getPropertyHandleFromSymbol("B")), 2.0);
    std::string v;
    EXPECT_TRUE(CTargetRegistryClient::Instance(true, false, false).GetEntry("G:N", v));
    EXPECT_EQ(v, "x");
    EXPECT_TRUE(GetTrevoltTranslator()->IsOpen());
    EXPECT_EQ(GetTrevoltTranslator()->Message("tA"), "Hallo");
    EXPECT_EQ(GetTrevoltEnglishTranslator()->Message("tA"), "Hello");
    ASSERT_NE(GetApplicationObject(), nullptr);
    setup.Close();
    EXPECT_EQ(GetApplicationObject(), nullptr);
    // After Close the translator can still be asked and answers that it is closed, while the
    // application object is null.
    EXPECT_FALSE(GetTrevoltTranslator()->IsOpen());
}

TEST_F(SetupHostTest, ReReadsChangedFilesAndKeepsTheOldValuesOfABadOne)
{
    ASSERT_TRUE(Open());
    // Opening has already recorded the state of the files, so the first poll has nothing to
    // re-read.
    EXPECT_EQ(setup.Poll(), 0);  // nothing changed
    f.Write("properties.ini", "A = 10\n");
    f.Write("application.ini", "[application]\nion_source_mode = APPI_MODE\n");
    EXPECT_EQ(setup.Poll(), 2);
    EXPECT_EQ(Property("A"), 10);
    EXPECT_EQ(Property("B"), -1);  // gone from the file, gone from the instrument
    // Handle 0 stands for a symbol that does not exist.
    EXPECT_EQ(getPropertyHandleFromSymbol("B"), 0u);
    EXPECT_EQ(GetApplicationObject()->GetCurrentIonMode(), APPI_MODE);

    f.Write("properties.ini", "A = 20\nB = lots\n");
    // A rejected file is not counted; it shows only as an event.
    EXPECT_EQ(setup.Poll(), 0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, SetupEvent::FILE_REJECTED);
    EXPECT_EQ(events.back().detail, f / "properties.ini:2: 'B' must be a number, not 'lots'");
    // The first line, A = 20, was valid, yet A is still 10: a file is applied as a whole or not at
    // all.
    EXPECT_EQ(Property("A"), 10);
    // A symbol that comes back is found again.
    f.Write("properties.ini", "A = 20\nB = 30\n");
    EXPECT_EQ(setup.Poll(), 1);
    // The handle is looked up again because B has a new one; the number it had before its removal
    // is not revived.
    EXPECT_EQ(rioPropertyGetLastTransferVal(getPropertyHandleFromSymbol("B")), 30.0);

    // Deleting the German catalog closes the current translator.
    fs::remove(f / "translations/German.ini");
    // A deleted catalog counts as one re-read.
    EXPECT_EQ(setup.Poll(), 1);
    EXPECT_FALSE(GetTrevoltTranslator()->IsOpen());
    EXPECT_TRUE(GetTrevoltEnglishTranslator()->IsOpen());
}

TEST_F(SetupHostTest, RepairsSetTheirProperties)
{
    ASSERT_TRUE(Open());
    GetApplicationObject()->FixGas();
    // GAS is not in properties.ini: the repair creates the property. The action runs inside
    // FixGas, so value and event are there when the call returns.
    EXPECT_EQ(Property("GAS"), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SetupEvent::REPAIR);
    EXPECT_EQ(events[0].file, "FIX_GAS");
    EXPECT_EQ(events[0].detail, "GAS = 1");
    GetApplicationObject()->FixOperate();
    // With no FIX_OPERATE section the repair is still reported, so a request from the engine does
    // not pass unnoticed.
    EXPECT_EQ(events.back().detail, "nothing (no action configured)");
}

TEST_F(SetupHostTest, TheSeedIsImportedOnlyIntoANewHive)
{
    f.Write("host.ini", "[trace]\ndestination = none\n[registry]\nhive = state/r.db\nseed = seed.reg\n"
                        "[configuration]\nfile = c.xml\n");
    f.Write("seed.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lab]\n\"V\"=\"seeded\"\n");
    // Reads a text value through the installed registry, as the engine would; a missing key and a
    // missing value both give an empty string.
    auto read = [](const char* key, const char* name) {
        platform::HKEY k = nullptr;
        std::string text;
        if (platform::GetEnv().GetRegistry().OpenKeyEx(platform::kRootLocalMachine, key, platform::kKeyRead, &k) != 0)
            return text;
        char buf[512] = {};
        platform::DWORD size = sizeof buf;
        if (platform::GetEnv().GetRegistry().QueryValueEx(k, name, nullptr, reinterpret_cast<platform::BYTE*>(buf), &size) == 0)
            text = buf;
        platform::GetEnv().GetRegistry().CloseKey(k);
        return text;
    };
    ASSERT_TRUE(Open());
    EXPECT_TRUE(setup.HiveCreated());
    EXPECT_EQ(read("SOFTWARE\\Lab", "V"), "seeded");
    EXPECT_EQ(read("SOFTWARE\\Brevant", "VTL configuration file"), f / "c.xml");
    // The size passed below is that of the array, so the terminating zero is stored with the text.
    const char changed[] = "changed";
    platform::HKEY k = nullptr;
    ASSERT_EQ(platform::GetEnv().GetRegistry().CreateKeyEx(platform::kRootLocalMachine, "SOFTWARE\\Lab", platform::kKeyAllAccess, &k), 0);
    platform::GetEnv().GetRegistry().SetValueEx(k, "V", platform::kRegSz, reinterpret_cast<const platform::BYTE*>(changed), sizeof changed);
    platform::GetEnv().GetRegistry().CloseKey(k);
    setup.Close();

    ASSERT_TRUE(Open());
    EXPECT_FALSE(setup.HiveCreated());
    // Importing the seed again would have brought "seeded" back.
    EXPECT_EQ(read("SOFTWARE\\Lab", "V"), "changed");
    setup.Close();

    // A seed that does not import leaves no hive behind, so the next open tries it again.
    fs::remove_all(f / "state");
    f.Write("seed.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lab]\n\"V\"=dword:x\n");
    std::string error;
    EXPECT_FALSE(setup.Open(f.Path(), SetupOptions(), error));
    EXPECT_EQ(error.rfind(f / "seed.reg:4: ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(f / "state/r.db"));
}

// --- trace lines

TEST(TraceWriterTest, LinesCarryAnIsoTimeStampWithOffsetAndTheThread)
{
    {
        // In this notation a positive number means west of Greenwich, so EST5 prints as -05:00.
        // The instant is 14:15 UTC, which gives 09:15, and 7 milliseconds are padded to 007.
        platform::ScopedOverlay tz{platform::SystemEnvSettings().WithTimeZone("EST5")};
        EXPECT_EQ(TraceWriter::TimeStamp(1330784100, 7), "2012-03-03T09:15:00.007-05:00");
    }
    {
        // The sign is reversed here: IST-5:30 lies ahead of UTC, so 14:15 becomes 19:45 with
        // +05:30.
        platform::ScopedOverlay tz{platform::SystemEnvSettings().WithTimeZone("IST-5:30")};
        EXPECT_EQ(TraceWriter::TimeStamp(1330784100, 250), "2012-03-03T19:45:00.250+05:30");
    }
    {
        platform::ScopedOverlay tz{platform::SystemEnvSettings().WithTimeZone("UTC0")};
        EXPECT_EQ(TraceWriter::TimeStamp(1330784100, 0), "2012-03-03T14:15:00.000+00:00");
    }
    Folder f;
    TraceWriter writer;
    std::string error;
    ASSERT_TRUE(writer.UseFile(f / "t.log", error)) << error;
    {
        // The name holds until the end of this block, so the second line is written under the
        // numbered default label.
        ScopedThreadName name("tester");
        writer.Write("VTL: hello");
    }
    writer.Write("second");
    // The writer is still alive, so this also checks that a line reaches the file without closing
    // it.
    const std::string text = Read(f / "t.log");
    // The raw string spans lines, and its line breaks are part of the pattern: the whole file has
    // to be exactly these two lines, each ended by a line break.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[tester\] VTL: hello
\S+ \[thread-\d+\] second
)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

}  // namespace
}  // namespace standalone
}  // namespace VTL
