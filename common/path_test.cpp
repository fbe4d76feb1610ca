/*
 * Table tests for path splitting and drive mapping: each row holds a path and what must come of
 * it, and a failed check prints the path. The mapping rows check the text as well as the answer,
 * because the text is filled in even when the answer is false.
 */
#include "common/path.h"

#include <gtest/gtest.h>

namespace VTL {
namespace {

TEST(Path, SplitsBothKindsOfPath)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\Config\\diag.xml", "C:", "\\Config\\", "diag", ".xml"},
        {"/etc/vantrel/diag.xml", "", "/etc/vantrel/", "diag", ".xml"},
        {"diag.xml", "", "", "diag", ".xml"},
        {"D:noext", "D:", "", "noext", ""},
    };
    for (const Case& c : cases) {
        PathParts p = SplitPath(c.path);
        // The expected side is a const char*, but the other is a std::string, so the texts are
        // compared and not the pointers.
        EXPECT_EQ(c.drive, p.drive) << c.path;
        EXPECT_EQ(c.dir, p.directory) << c.path;
        EXPECT_EQ(c.name, p.name) << c.path;
        EXPECT_EQ(c.ext, p.extension) << c.path;
    }
}

TEST(Path, DriveMapMapsPathsOfTheOriginalPlatform)
{
    // One directory ends in a separator and the other does not, one letter is upper case and the
    // other lower: all these forms must map alike.
    const DriveMap drives{{'C', "/srv/c/"}, {'d', "/mnt/d"}};
    struct Case {
        const char* path;
        char separator;
        bool mapRequired;
        bool placed;
        const char* native;
    } cases[] = {
        {"C:/Program Files/Log/alarm.txt", '/', true, true, "/srv/c/Program Files/Log/alarm.txt"},
        {"c:\\Data\\x.cal", '/', true, true, "/srv/c/Data/x.cal"},
        {"D:x.cal", '/', true, true, "/mnt/d/x.cal"},  // a lower-case letter in the map
        {"E:\\x\\y", '/', true, false, "E:/x/y"},      // unmapped: no place where letters mean nothing
        {"E:\\x\\y", '\\', false, true, "E:\\x\\y"},  // but a real drive where they do
        {"\\\\server\\share", '/', true, false, "//server/share"},
        {"/a/b.x", '/', true, true, "/a/b.x"},
        {"C:\\", '/', true, true, "/srv/c/"},
        {"", '/', false, false, ""},
    };
    for (const Case& c : cases) {
        std::string native;
        EXPECT_EQ(c.placed, MapDrivePath(drives, c.path, c.separator, c.mapRequired, native)) << c.path;
        EXPECT_EQ(c.native, native) << c.path;
    }
}

}  // namespace
}  // namespace VTL
