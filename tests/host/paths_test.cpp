// How the stand-in maps Windows paths to the host folder of drive C:, seen
// through OpenFile (existence test) and GetPrivateProfileStringA.
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"

namespace {

// Checks path mapping by asking two different calls for files that each test first creates on the
// host. The existence test reduces the handle result to a bool; the profile read returns a short
// marker, so its text shows which host file was reached. Host paths are given relative to the
// test's root, where "windows" stands for C:\windows. The root itself comes from an environment
// variable, which some tests change halfway, so the order of their steps matters.
bool Exists(const std::string &path)
{
    OFSTRUCT ofs;
    return OpenFile(path.c_str(), &ofs, OF_EXIST) != HFILE_ERROR;
}

std::string Key(const char *file)
{
    // The markers in these tests are a few letters long, so 64 bytes cut none of them. "none"
    // means that no file holding the key was reached; it does not tell a missing file from a
    // missing key.
    char value[64];
    GetPrivateProfileStringA("s", "k", "none", value, sizeof(value), file);
    return value;
}

class PathTest : public HostRootTest {};

TEST_F(PathTest, MatchesEachComponentIgnoringCase)
{
    // Parents are created before their children.
    MakeDir("windows/System32");
    MakeDir("windows/System32/Spool");
    WriteFile("windows/System32/Spool/Foo.Dll", "x");
    struct CASE {
        const char *path;
        bool exists;
    } cases[] = {
        {"C:\\windows\\System32\\Spool\\Foo.Dll", true},
        {"c:\\WINDOWS\\SYSTEM32\\spool\\foo.dll", true},
        {"C:/windows/system32/spool/foo.dll", true},     // '/' separates too
        {"C:\\windows/system32\\spool/FOO.DLL", true},
        {"C:\\\\windows\\\\\\system32\\spool\\foo.dll", true}, // repeated separators
        {"C:\\windows\\.\\system32\\x\\..\\spool\\foo.dll", true},
        {"C:\\windows.\\system32\\spool\\foo.dll.", true}, // trailing dots go
        {"\\windows\\system32\\spool\\foo.dll", true},     // the current drive is C:
        {"system32\\spool\\foo.dll", true},                // relative: the Windows directory
        {"C:system32\\spool\\foo.dll", true},
        {"C:\\windows\\system32\\spool\\foo.dl", false},
        {"C:\\windows\\system32\\spool\\foo.dll\\x", false},
        {"D:\\windows\\system32\\spool\\foo.dll", false},  // no other drive
        {"\\\\server\\share\\windows\\system32\\spool\\foo.dll", false},
        {"\\\\?\\C:\\windows\\system32\\spool\\foo.dll", false},
        {"C:\\windows\\system32\\spool\\f|o.dll", false},
        {"", false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(Exists(c.path), c.exists) << c.path;
}

TEST_F(PathTest, PrefersTheExactName)
{
    // The two names differ only in case, so this test needs a host file system that tells case
    // apart; otherwise the second write would land in the first file.
    WriteFile("windows/A.INI", "[s]\nk=upper\n");
    WriteFile("windows/a.ini", "[s]\nk=lower\n");
    EXPECT_EQ(Key("A.INI"), "upper");
    EXPECT_EQ(Key("a.ini"), "lower");
    // 'A' (0x41) sorts before 'a' (0x61), so A.INI wins.
    EXPECT_EQ(Key("a.Ini"), "upper"); // no exact name: the first in byte order
}

TEST_F(PathTest, NeverLeavesTheRoot)
{
    // The drive is a folder inside the test folder, next to a file it must not reach.
    MakeDir("drive");
    MakeDir("drive/windows");
    WriteFile("secret.ini", "[s]\nk=outside\n");
    WriteFile("drive/secret.ini", "[s]\nk=inside\n");
    // From here the root is the inner folder. Both files have the same name, so "outside" would
    // mean that ".." had climbed past the root.
    setenv("QUVDB_HOST_ROOT", HostPath("drive").c_str(), 1);
    EXPECT_EQ(Key("C:\\..\\secret.ini"), "inside");
    // The first ".." drops "windows", the other two stay at the root, and C:\secret.ini remains.
    EXPECT_EQ(Key("C:\\windows\\..\\..\\..\\secret.ini"), "inside");
    EXPECT_EQ(Key("..\\..\\..\\secret.ini"), "inside");
    EXPECT_EQ(Key("C:/../../secret.ini"), "inside");
    // This catches an escape that comes back in: climbing out and re-entering through "drive"
    // would read "inside". Stopped at the root, the path is C:\drive\secret.ini, which does not
    // exist.
    EXPECT_EQ(Key("C:\\windows\\..\\..\\drive\\secret.ini"), "none");
}

TEST_F(PathTest, FollowsSymbolicLinks)
{
    MakeDir("windows/real");
    WriteFile("windows/real/x.ini", "[s]\nk=linked\n");
    ASSERT_EQ(symlink(HostPath("windows/real").c_str(), HostPath("windows/Link").c_str()), 0);
    EXPECT_EQ(Key("C:\\windows\\link\\X.INI"), "linked");
    EXPECT_TRUE(Exists("C:\\WINDOWS\\LINK\\x.ini"));
}

TEST_F(PathTest, SetsNoLengthLimit)
{
    // The Windows path ends up 10 + 6 * 101 + 9 = 625 characters long, far beyond MAX_PATH (260),
    // while each single name stays at 100.
    std::string host = "windows";
    std::string windows = "C:\\windows";
    for (int i = 0; i < 6; i++) {
        std::string name(100, (char)('a' + i));
        host += "/" + name;
        windows += "\\" + name;
        MakeDir(host);
    }
    WriteFile(host + "/deep.ini", "[s]\nk=deep\n");
    windows += "\\deep.ini";
    ASSERT_GT(windows.size(), 600u);
    EXPECT_EQ(Key(windows.c_str()), "deep");
    EXPECT_TRUE(Exists(windows));
}

TEST_F(PathTest, OpenFileTellsWhetherAFileExists)
{
    WriteFile("windows/here.ini", "x");
    MakeDir("windows/folder");
    OFSTRUCT ofs;
    // The pattern makes sure that the zero and the sizes checked below were written by the call.
    memset(&ofs, 0xCC, sizeof(ofs));
    SetLastError(1234);
    // "sub" is never created: "sub/.." has to cancel out in the text of the path, without a look
    // at the disk.
    EXPECT_NE(OpenFile("c:/windows/sub/../HERE.ini", &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS); // as Wine
    EXPECT_EQ(ofs.cBytes, sizeof(OFSTRUCT));
    EXPECT_EQ(ofs.nErrCode, 0);
    // The separators are normalised, but the letters keep the case of the request, not that of the
    // host file here.ini.
    EXPECT_STREQ(ofs.szPathName, "c:\\windows\\HERE.ini");

    struct CASE {
        const char *path;
        DWORD error;
    } cases[] = {
        {"C:\\windows\\none.ini", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\nofolder\\none.ini", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\folder", ERROR_ACCESS_DENIED},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(1234);
        EXPECT_EQ(OpenFile(c.path, &ofs, OF_EXIST), HFILE_ERROR);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(ofs.nErrCode, c.error);
    }

    // The path kept in the OFSTRUCT is cut to its 128 bytes.
    std::string name(200, 'n');
    // The full path has 11 + 200 characters. The file must still be found, since the cut affects
    // the record and not the lookup.
    WriteFile("windows/" + name, "x");
    EXPECT_NE(OpenFile(("C:\\windows\\" + name).c_str(), &ofs, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(strlen(ofs.szPathName), (size_t)OFS_MAXPATHNAME - 1);

    // Without a root there is no drive C:.
    unsetenv("QUVDB_HOST_ROOT");
    // here.ini is still on the disk, so the failure comes from the missing root alone.
    EXPECT_EQ(OpenFile("C:\\windows\\here.ini", &ofs, OF_EXIST), HFILE_ERROR);
}

TEST_F(PathTest, OpenFileFailsOnDemand)
{
    WriteFile("windows/here.ini", "x");
    // The result 1 means the name is known; without this check a misspelt name would go unnoticed
    // until later.
    ASSERT_EQ(HostSetFault("OpenFile", FAULT_FAIL), 1);
    EXPECT_FALSE(Exists("C:\\windows\\here.ini"));
    HostResetFaults();
    EXPECT_TRUE(Exists("C:\\windows\\here.ini"));
}

} // namespace
