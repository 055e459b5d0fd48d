// FindFirstFileA, FindNextFileA and FindClose of the host stand-in. The
// pattern results are those Wine 8 gives for the same folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"

namespace {

struct ENTRY {
    std::string name;
    WIN32_FIND_DATAA data;
};

// Every entry a search returns, in order; empty when FindFirstFileA fails,
// with the error in *error.
std::vector<ENTRY> Search(const std::string &pattern, DWORD *error = nullptr)
{
    std::vector<ENTRY> entries;
    WIN32_FIND_DATAA data;
    SetLastError(1234);
    HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return entries;
    }
    EXPECT_EQ(GetLastError(), 1234u) << "a search that succeeds leaves the code alone";
    do
        entries.push_back({data.cFileName, data});
    while (FindNextFileA(handle, &data));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_FALSE(FindNextFileA(handle, &data)); // and stays at the end
    EXPECT_TRUE(FindClose(handle));
    return entries;
}

std::string Names(const std::vector<ENTRY> &entries)
{
    std::string names;
    for (const ENTRY &e : entries)
        names += (names.empty() ? "" : " ") + e.name;
    return names;
}

unsigned long long Ticks(const FILETIME &time)
{
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

// The fine real-time clock as a FILETIME count.
unsigned long long NowInTicks()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 116444736000000000ULL + (unsigned long long)now.tv_sec * 10000000ULL + (unsigned long long)now.tv_nsec / 100;
}

class FindTest : public HostRootTest {
protected:
    void SetUp() override
    {
        HostRootTest::SetUp();
        MakeDir("windows/ftest");
        MakeDir("windows/ftest/sub");
        MakeDir("windows/ftest/Sub2");
        for (const char *name : {"a.dll", "B.DLL", "abc.txt", "noext", "x.y.z", "file.html", "ab"})
            WriteFile(std::string("windows/ftest/") + name, "hello");
        WriteFile("windows/ftest/sub/inner.dll", "12345678");
    }
};

TEST_F(FindTest, MatchesPatternsAsWindows)
{
    struct CASE {
        const char *pattern, *names;
    } cases[] = {
        {"*", ". .. a.dll ab abc.txt B.DLL file.html noext sub Sub2 x.y.z"},
        {"*.*", ". .. a.dll ab abc.txt B.DLL file.html noext sub Sub2 x.y.z"},
        {"*.", ". .. a.dll ab abc.txt B.DLL file.html noext sub Sub2 x.y.z"}, // trailing dots go
        {"*.dll", "a.dll B.DLL"},
        {"a*", "a.dll ab abc.txt"},
        {"?", "."},
        {"??", ".. ab"},
        {"???", "sub"},
        {"a?", "ab"},
        {"*b", "ab sub"},
        {"*b*", "ab abc.txt B.DLL sub Sub2"},
        {"*.dl?", "a.dll B.DLL"},
        {"?*", ". .. a.dll ab abc.txt B.DLL file.html noext sub Sub2 x.y.z"},
        {"*?", ""}, // Wine takes a '?' right after '*' literally
        {"x.*", "x.y.z"},
        {"A.DLL", "a.dll"},      // an exact name, found ignoring case
        {"sub", "sub"},          // a folder by name
        {"ab. .", "ab"},
        {"..\\ftest\\b.dll", "B.DLL"},
        {"sub\\*.dll", "inner.dll"},
        {"SUB\\*", ". .. inner.dll"},
        {"sub\\..", "ftest"},    // the path is made whole first
        {"nothing*", ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<ENTRY> found = Search(std::string("C:\\windows\\ftest\\") + c.pattern);
        EXPECT_EQ(Names(found), c.names);
    }
}

TEST_F(FindTest, ReturnsDotsFirstExceptAtTheRoot)
{
    std::vector<ENTRY> folder = Search("c:/windows/ftest/*");
    ASSERT_GE(folder.size(), 2u);
    EXPECT_EQ(folder[0].name, ".");
    EXPECT_EQ(folder[1].name, "..");
    EXPECT_EQ(folder[0].data.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(folder[1].data.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Names(Search("C:\\*")), "windows");
    EXPECT_EQ(Names(Search("C:\\windows\\..\\..\\*")), "windows");
}

TEST_F(FindTest, ReportsWhatTheEntryIs)
{
    WriteFile("windows/ftest/ReadOnly.TXT", "abc");
    chmod(HostPath("windows/ftest/ReadOnly.TXT").c_str(), 0444);
    WriteFile("windows/ftest/.hidden", "");
    ASSERT_EQ(symlink(HostPath("windows/ftest/sub").c_str(), HostPath("windows/ftest/linked").c_str()), 0);
    ASSERT_EQ(symlink("ReadOnly.TXT", HostPath("windows/ftest/filelink").c_str()), 0);
    struct CASE {
        const char *pattern, *name;
        DWORD attributes, size;
    } cases[] = {
        {"a.dll", "a.dll", FILE_ATTRIBUTE_ARCHIVE, 5},
        {"readonly.txt", "ReadOnly.TXT", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 3},
        {".hidden", ".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0},
        {"sub", "sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        // As on Wine: a link to a folder is a reparse point, a link to a
        // file reads as the file.
        {"linked", "linked", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"filelink", "filelink", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 3},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<ENTRY> found = Search(std::string("C:\\windows\\ftest\\") + c.pattern);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].data.dwFileAttributes, c.attributes);
        EXPECT_EQ(found[0].data.nFileSizeLow, c.size);
        EXPECT_EQ(found[0].data.nFileSizeHigh, 0u);
    }
}

TEST_F(FindTest, ReportsSizesBeyondFourGigabytes)
{
    int fd = open(HostPath("windows/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    int resized = ftruncate(fd, 0x140000123LL); // sparse
    close(fd);
    if (resized != 0)
        GTEST_SKIP() << "the file system takes no 5 GB file";
    std::vector<ENTRY> found = Search("C:\\windows\\big.bin");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data.nFileSizeHigh, 1u);
    EXPECT_EQ(found[0].data.nFileSizeLow, 0x40000123u);
}

TEST_F(FindTest, ReportsTimesAsFileTimes)
{
    unsigned long long before = NowInTicks();
    WriteFile("windows/ftest/timed", "x");
    // 2001-09-09 01:46:40.123456789 UTC
    struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("windows/ftest/timed").c_str(), times, 0), 0);
    std::vector<ENTRY> found = Search("C:\\windows\\ftest\\timed");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Ticks(found[0].data.ftLastWriteTime), 126444736001234567ULL);
    EXPECT_EQ(Ticks(found[0].data.ftLastAccessTime), 126444736001234567ULL);
    // The creation time is the file's birth (or, without one, its last status
    // change): now, not the write time set above.
    unsigned long long created = Ticks(found[0].data.ftCreationTime), after = NowInTicks();
    // File times come from the kernel's coarse clock, or a finer one on newer
    // kernels, so they may sit a tick either side of the fine clock read here
    // (time() reads the coarse one and can still show the last second). A
    // second of slack each way still tells now from 2001.
    const unsigned long long kTicksPerSecond = 10000000ULL;
    EXPECT_GE(created, before - kTicksPerSecond);
    EXPECT_LE(created, after + kTicksPerSecond);
}

TEST_F(FindTest, ReturnsEntriesInNameOrder)
{
    // As NTFS keeps them: by upper-cased name, whatever the order on disk.
    for (const char *name : {"zeta", "Alpha", "beta", "_under", "0digit"})
        WriteFile(std::string("windows/ftest/sub/") + name, "");
    EXPECT_EQ(Names(Search("C:\\windows\\ftest\\sub\\*")), ". .. 0digit Alpha beta inner.dll zeta _under");
    // A folder of many names is ordered alike (a few names and many are
    // sorted by different means).
    MakeDir("windows/ftest/many");
    std::string expected = ". ..";
    for (int i = 0; i < 100; i++) {
        char name[16];
        snprintf(name, sizeof(name), i % 2 ? "N%03d" : "n%03d", 99 - i);
        WriteFile(std::string("windows/ftest/many/") + name, "");
    }
    for (int i = 0; i < 100; i++) {
        char name[16];
        snprintf(name, sizeof(name), (99 - i) % 2 ? "N%03d" : "n%03d", i);
        expected += std::string(" ") + name;
    }
    EXPECT_EQ(Names(Search("C:\\windows\\ftest\\many\\*")), expected);
}

TEST_F(FindTest, FailsAsWindows)
{
    WriteFile("windows/plain", "x");
    struct CASE {
        const char *pattern;
        DWORD error;
    } cases[] = {
        {"C:\\windows\\ftest\\nothing*", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\ftest\\none", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\ftest\\", ERROR_FILE_NOT_FOUND},       // a folder with a trailing '\'
        {"C:\\windows\\ftest\\...", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\ftest\\a<b", ERROR_FILE_NOT_FOUND},
        {"C:\\windows\\nofolder\\*", ERROR_PATH_NOT_FOUND},
        {"C:\\windows\\plain\\*", ERROR_INVALID_NAME},        // a file used as a folder
        {"C:\\windows\\ftest\\...\\*", ERROR_INVALID_NAME},
        {"D:\\*", ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.pattern);
        DWORD error = 0;
        EXPECT_TRUE(Search(c.pattern, &error).empty());
        EXPECT_EQ(error, c.error);
    }
    unsetenv("QUVDB_HOST_ROOT");
    DWORD error = 0;
    EXPECT_TRUE(Search("C:\\windows\\*", &error).empty());
}

TEST_F(FindTest, TreatsAnUnreadableFolderAsEmpty)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    chmod(HostPath("windows/ftest/sub").c_str(), 0);
    DWORD error = 0;
    EXPECT_TRUE(Search("C:\\windows\\ftest\\sub\\*", &error).empty());
    chmod(HostPath("windows/ftest/sub").c_str(), 0755);
}

TEST_F(FindTest, KeepsCountOfOpenHandles)
{
    EXPECT_EQ(HostOpenSearchHandles(), 0);
    WIN32_FIND_DATAA data;
    HANDLE first = FindFirstFileA("C:\\windows\\ftest\\*", &data);
    HANDLE second = FindFirstFileA("C:\\windows\\ftest\\a*", &data);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HostOpenSearchHandles(), 2);
    EXPECT_TRUE(FindClose(first));
    EXPECT_EQ(HostOpenSearchHandles(), 1);
    // A closed or made-up handle is refused, not followed.
    SetLastError(0);
    EXPECT_FALSE(FindClose(first));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileA(first, &data));
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose((HANDLE)&data));
    EXPECT_TRUE(FindClose(second));
    EXPECT_EQ(HostOpenSearchHandles(), 0);
}

TEST_F(FindTest, LooksUpANameAsAPathComponent)
{
    // As Wine: a name without wildcards gives one entry, the name as given
    // when it exists, else (here) the first in byte order of those that
    // equal it ignoring case; folders in the path are looked up alike.
    WriteFile("windows/ftest/A.DLL", "upper");
    MakeDir("windows/ftest/SUB");
    WriteFile("windows/ftest/SUB/upper.txt", "");
    struct CASE {
        const char *what, *pattern, *names;
        DWORD size;
    } cases[] = {
        {"the lower-case name as given", "a.dll", "a.dll", 5},
        {"the upper-case name as given", "A.DLL", "A.DLL", 5},
        {"no name as given", "a.Dll", "A.DLL", 5},
        {"a folder as given", "SUB\\*", ". .. upper.txt", 0},
        {"the other folder as given", "sub\\*", ". .. inner.dll", 0},
        {"no folder as given", "Sub\\*", ". .. upper.txt", 0},
        {"a name in a folder looked up", "sUB\\UPPER.TXT", "upper.txt", 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ENTRY> found = Search(std::string("C:\\windows\\ftest\\") + c.pattern);
        EXPECT_EQ(Names(found), c.names);
        if (found.size() == 1) {
            EXPECT_EQ(found[0].data.nFileSizeLow, c.size);
        }
    }
}

TEST_F(FindTest, DescribesTheDotsAsTheirFolders)
{
    // "." is the folder searched, ".." its parent; distinct write times
    // show which folder each entry describes.
    struct timespec subTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    struct timespec ftestTimes[2] = {{1100000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("windows/ftest/sub").c_str(), subTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("windows/ftest").c_str(), ftestTimes, 0), 0);
    std::vector<ENTRY> listing = Search("C:\\windows\\ftest\\sub\\*");
    std::vector<ENTRY> sub = Search("C:\\windows\\ftest\\sub");
    std::vector<ENTRY> ftest = Search("C:\\windows\\ftest");
    ASSERT_EQ(Names(listing), ". .. inner.dll");
    ASSERT_EQ(sub.size(), 1u);
    ASSERT_EQ(ftest.size(), 1u);
    struct CASE {
        const char *what;
        const ENTRY &entry, &folder;
    } cases[] = {
        {"\".\" is the folder", listing[0], sub[0]},
        {"\"..\" is its parent", listing[1], ftest[0]},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry.data.dwFileAttributes, c.folder.data.dwFileAttributes);
        EXPECT_EQ(Ticks(c.entry.data.ftLastWriteTime), Ticks(c.folder.data.ftLastWriteTime));
        EXPECT_EQ(Ticks(c.entry.data.ftCreationTime), Ticks(c.folder.data.ftCreationTime));
    }
}

TEST_F(FindTest, ClosesWhatItOpens)
{
    // With few descriptors allowed, a search that kept one after FindClose
    // (or after failing) would soon make every search fail.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit few = saved;
    few.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    int failed = 0;
    for (int i = 0; i < 200; i++) {
        for (const char *pattern : {"C:\\windows\\ftest\\*", "C:\\windows\\ftest\\A.DLL",
                                    "C:\\windows\\ftest\\none", "C:\\windows\\ftest\\none*"}) {
            WIN32_FIND_DATAA data;
            HANDLE handle = FindFirstFileA(pattern, &data);
            if (handle != INVALID_HANDLE_VALUE)
                FindClose(handle);
            else if (strstr(pattern, "none") == NULL)
                failed++;
        }
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failed, 0);
}

TEST_F(FindTest, FailsOnDemand)
{
    ASSERT_EQ(HostSetFault("FindFirstFileA", FAULT_FAIL), 1);
    DWORD error = 0;
    EXPECT_TRUE(Search("C:\\windows\\ftest\\*", &error).empty());
    EXPECT_EQ(error, (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HostOpenSearchHandles(), 0);
    HostResetFaults();
    EXPECT_FALSE(Search("C:\\windows\\ftest\\*").empty());
}

} // namespace
