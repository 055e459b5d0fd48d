// The stand-in's system folders, version, global heap, last-error code and
// text functions, and the test hooks. Expected values follow Wine 8.
#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"

namespace {

// Adds nothing to its base, which supplies root_; it only gives these tests a suite name of their
// own.
class SystemTest : public HostRootTest {};

TEST_F(SystemTest, ReportsTheSystemFolders)
{
    typedef UINT(WINAPI * GET_DIRECTORY)(LPSTR, UINT);
    struct CASE {
        // Serves both as the trace label and as the key passed to HostSetFault, so it has to match
        // the function's name exactly, case included.
        const char *name;
        GET_DIRECTORY get;
        const char *path;
    } cases[] = {
        {"GetWindowsDirectoryA", GetWindowsDirectoryA, "C:\\windows"},
        {"GetSystemDirectoryA", GetSystemDirectoryA, "C:\\windows\\system32"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // For "C:\windows" this is 10: a size of 11 fits and returns 10, while sizes 0, 1 and 10
        // are too small and return 11.
        const UINT length = (UINT)strlen(c.path);
        char buffer[64];
        // Fits: the length without the NUL.
        memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(c.get(buffer, length + 1), length);
        EXPECT_STREQ(buffer, c.path);
        // Too small: the size needed with the NUL, and the buffer left alone.
        for (UINT size : {0u, 1u, length}) {
            memset(buffer, 'Z', sizeof(buffer));
            // Size 0 goes with a null pointer, the usual way to ask for the size alone. A size
            // equal to length is the closest miss: room for the text but not for its NUL.
            EXPECT_EQ(c.get(size ? buffer : NULL, size), length + 1) << "size " << size;
            EXPECT_EQ(buffer[0], 'Z') << "size " << size;
        }
        // With this fault armed the call claims 64 + 40 = 104 characters for a 64-byte buffer, so
        // a caller that tests only for 0 would take the untouched buffer as a path. Arming
        // FAULT_FAIL below replaces it.
        ASSERT_EQ(HostSetFault(c.name, FAULT_TOO_LONG), 1);
        memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(c.get(buffer, sizeof(buffer)), sizeof(buffer) + 40) << "more than fits";
        EXPECT_EQ(buffer[0], 'Z');
        ASSERT_EQ(HostSetFault(c.name, FAULT_FAIL), 1);
        EXPECT_EQ(c.get(buffer, sizeof(buffer)), 0u);
        // The fault has to be cleared before the root is removed, otherwise the 0 expected next
        // could still come from the fault.
        HostResetFaults();
        unsetenv("QUVDB_HOST_ROOT");
        EXPECT_EQ(c.get(buffer, sizeof(buffer)), 0u) << " without a root";
        // The next case in the table needs the root again.
        setenv("QUVDB_HOST_ROOT", root_.c_str(), 1);
    }
}

TEST_F(SystemTest, ReportsThePrinterDriverFolder)
{
    const char *const kPath = kOwnDriverDirectory;
    // Counts the NUL, and is reported on success as well as on failure, unlike the folder
    // functions above, which return the bare length when the text fits.
    const DWORD kNeeded = (DWORD)strlen(kPath) + 1;
    char buffer[64];
    DWORD needed = 0;
    memset(buffer, 'Z', sizeof(buffer));
    EXPECT_TRUE(GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, kNeeded, &needed));
    EXPECT_STREQ(buffer, kPath);
    EXPECT_EQ(needed, kNeeded);
    EXPECT_EQ(buffer[kNeeded], 'Z') << "nothing written past the NUL";
    for (DWORD size : {(DWORD)0, (DWORD)1, kNeeded - 1}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // Cleared on each pass, so that a value left by the previous call cannot satisfy the
        // check.
        needed = 0;
        memset(buffer, 'Z', sizeof(buffer));
        SetLastError(0);
        EXPECT_FALSE(GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, size, &needed));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(needed, kNeeded);
        EXPECT_EQ(buffer[0], 'Z');
    }
    // A named environment gives its own folder at either width; its name is
    // matched ignoring case.
    struct ENVIRONMENT_CASE {
        const char *what;
        const char *path;
    } environments[] = {
        {"Windows NT x86", kW32x86DriverDirectory},
        {"Windows x64", kX64DriverDirectory},
        {"windows X64", kX64DriverDirectory},
        {"Windows 4.0", "C:\\windows\\system32\\spool\\drivers\\win40"},
    };
    for (const ENVIRONMENT_CASE &c : environments) {
        SCOPED_TRACE(c.what);
        needed = 0;
        memset(buffer, 'Z', sizeof(buffer));
        EXPECT_TRUE(GetPrinterDriverDirectoryA(NULL, (LPSTR)c.what, 1, (LPBYTE)buffer, sizeof(buffer), &needed));
        EXPECT_STREQ(buffer, c.path);
        EXPECT_EQ(needed, strlen(c.path) + 1);
    }
    SetLastError(0);
    EXPECT_FALSE(GetPrinterDriverDirectoryA(NULL, (LPSTR) "Windows Z80", 1, (LPBYTE)buffer, sizeof(buffer),
                                            &needed));
    EXPECT_EQ(GetLastError(), 1805u); // ERROR_INVALID_ENVIRONMENT
    SetLastError(0);
    // Buffer and environment are both acceptable here, which leaves the level as the only reason
    // to refuse.
    EXPECT_FALSE(GetPrinterDriverDirectoryA(NULL, NULL, 2, (LPBYTE)buffer, sizeof(buffer), &needed));
    EXPECT_EQ(GetLastError(), 124u); // ERROR_INVALID_LEVEL
    ASSERT_EQ(HostSetFault("GetPrinterDriverDirectoryA", FAULT_FAIL), 1);
    EXPECT_FALSE(GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, sizeof(buffer), &needed));
}

TEST_F(SystemTest, ReportsThePlatformFamily)
{
    struct CASE {
        // NULL means the variable is removed, not set to an empty text; the platform then defaults
        // to NT.
        const char *setting;
        DWORD platform;
    } cases[] = {
        {NULL, VER_PLATFORM_WIN32_NT},
        {"nt", VER_PLATFORM_WIN32_NT},
        {"9x", VER_PLATFORM_WIN32_WINDOWS},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            setenv("QUVDB_HOST_PLATFORM", c.setting, 1);
        else
            unsetenv("QUVDB_HOST_PLATFORM");
        for (DWORD size : {(DWORD)sizeof(OSVERSIONINFOA), (DWORD)sizeof(OSVERSIONINFOEXA)}) {
            SCOPED_TRACE("size " + std::to_string(size));
            // The larger structure begins with the same fields as OSVERSIONINFOA, so one variable
            // serves both sizes and dwOSVersionInfoSize tells the call which is meant.
            OSVERSIONINFOEXA info;
            memset(&info, 0, sizeof(info));
            info.dwOSVersionInfoSize = size;
            // An arbitrary mark: a successful call must leave the last-error code as it was.
            SetLastError(1234);
            ASSERT_TRUE(GetVersionExA((LPOSVERSIONINFOA)&info));
            EXPECT_EQ(GetLastError(), 1234u);
            EXPECT_EQ(info.dwPlatformId, c.platform);
            EXPECT_EQ(info.dwOSVersionInfoSize, size);
            EXPECT_GE(info.dwMajorVersion, 4u);
        }
    }
    OSVERSIONINFOA info;
    // 148 - 1 = 147 matches neither accepted size.
    info.dwOSVersionInfoSize = sizeof(info) - 1;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // A valid size again, so that only the fault can make the next call fail.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(HostSetFault("GetVersionExA", FAULT_FAIL), 1);
    EXPECT_FALSE(GetVersionExA(&info));
}

TEST_F(SystemTest, KeepsFixedGlobalBlocks)
{
    // Later counts are compared with this one rather than with 0, so blocks already outstanding do
    // not matter.
    const int before = HostOutstandingGlobalBlocks();
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HostOutstandingGlobalBlocks(), before + 1);
    const unsigned char *bytes = (const unsigned char *)block;
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(GlobalLock(block), block); // the handle is the address
    SetLastError(1234);
    EXPECT_TRUE(GlobalUnlock(block));    // a fixed block: as Wine, TRUE
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(GlobalSize(block), 1000u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(HostOutstandingGlobalBlocks(), before);

    // Freed twice or never allocated: the handle comes back, nothing breaks.
    SetLastError(0);
    // No GlobalAlloc may come between the two frees: a new block could get the same address, and
    // this call would then free it and succeed.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalFree(NULL), nullptr);

    HGLOBAL empty = GlobalAlloc(GPTR, 0); // a valid block, as on Windows
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 1u);     // as Wine reports it
    EXPECT_EQ(GlobalFree(empty), nullptr);

    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GPTR, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HostOutstandingGlobalBlocks(), before);
}

TEST_F(SystemTest, FailsTheNthGlobalAlloc)
{
    // The count starts at 1 and the failure happens once: calls 1 and 2 succeed, call 3 returns
    // null, call 4 succeeds again.
    HostFailGlobalAllocAt(3);
    HGLOBAL blocks[4];
    for (HGLOBAL &b : blocks)
        b = GlobalAlloc(GPTR, 16);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr); // only that one
    for (HGLOBAL b : blocks)
        GlobalFree(b);
    // Each call restarts the count; 0 turns it off; a reset clears it.
    HostFailGlobalAllocAt(2);
    // Replaces the 2 set just before. Had the older count stayed in force, the next allocation
    // would succeed.
    HostFailGlobalAllocAt(1);
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    HostFailGlobalAllocAt(1);
    HostFailGlobalAllocAt(0);
    HGLOBAL kept = GlobalAlloc(GPTR, 16);
    EXPECT_NE(kept, nullptr);
    GlobalFree(kept);
    HostFailGlobalAllocAt(1);
    HostResetFaults();
    kept = GlobalAlloc(GPTR, 16);
    EXPECT_NE(kept, nullptr);
    GlobalFree(kept);
}

TEST_F(SystemTest, KnowsOnlyItsOwnFaultNames)
{
    // The 0 for an unknown name is what lets the ASSERT_EQ(..., 1) around other HostSetFault calls
    // stop a test whose fault was never armed. The last name below differs only in case.
    EXPECT_EQ(HostSetFault("DeleteFileA", FAULT_FAIL), 0);
    EXPECT_EQ(HostSetFault(NULL, FAULT_FAIL), 0);
    EXPECT_EQ(HostSetFault("getsystemdirectorya", FAULT_FAIL), 0);
}

TEST_F(SystemTest, KeepsALastErrorPerThread)
{
    SetLastError(1111);
    DWORD seen = 0;
    std::thread other([&seen] {
        seen = GetLastError();
        SetLastError(2222);
    });
    // The join must come before seen is read, since the other thread writes it by reference.
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 1111u);
}

TEST_F(SystemTest, HandlesTextsAsWindows)
{
    char buffer[32];
    EXPECT_EQ(lstrcpyA(buffer, "abc"), buffer);
    EXPECT_EQ(lstrcatA(buffer, "def"), buffer);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(lstrlenA(buffer), 6);
    EXPECT_EQ(lstrlenA(NULL), 0);
    EXPECT_EQ(lstrcpyA(NULL, "x"), nullptr); // Windows catches the fault
    EXPECT_EQ(lstrcatA(buffer, NULL), nullptr);

    // lstrcmpA / lstrcmpiA, as Wine orders these.
    struct CASE {
        const char *a, *b;
        // The exact results of lstrcmpA and lstrcmpiA. Letters weigh first, then case, and a
        // hyphen last: "a-b" against "aB" gives -1 because lower case sorts first, but 1 once case
        // is ignored and only the hyphen is left to decide.
        int cmp, cmpi;
    } cases[] = {
        {"a", "a", 0, 0},       {"a", "A", -1, 0},     {"A", "b", -1, -1},
        {"B", "a", 1, 1},       {"ab", "aB", -1, 0},   {"ab", "a-b", -1, -1},
        {"a-b", "aB", -1, 1},   {"a_b", "ab", -1, -1}, {"a.b", "a-b", -1, -1},
        {"a1", "ab", -1, -1},   {"1a", "a", -1, -1},   {"", "a", -1, -1},
        {".", "..", -1, -1},    {"zz", "Z", 1, 1},     {"FOO.DLL", "foo.dll", 1, 0},
        {NULL, NULL, 0, 0},     {NULL, "a", -1, -1},   {"a", NULL, 1, 1},
        // code page 1252: e acute in either case, lower case first; the
        // modifier circumflex 0x88 sorts as '^' even with case
        {"\xE9", "\xC9", -1, 0}, {"a^b", "a\x88" "b", 0, 0},
    };
    for (const CASE &c : cases) {
        // A std::string must not be built from a null pointer, hence the substitute text.
        SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null"));
        EXPECT_EQ(lstrcmpA(c.a, c.b), c.cmp);
        EXPECT_EQ(lstrcmpiA(c.a, c.b), c.cmpi);
    }
}

TEST(SystemLayout, MatchesWin32)
{
    // 44 bytes of fixed fields, 260 for cFileName and 14 for cAlternateFileName make 318, padded
    // to 320 for DWORD alignment.
    EXPECT_EQ(sizeof(WIN32_FIND_DATAA), 320u);
    EXPECT_EQ(offsetof(WIN32_FIND_DATAA, cFileName), 44u);
    EXPECT_EQ(offsetof(WIN32_FIND_DATAA, cAlternateFileName), 304u);
    // Five DWORDs, 20 bytes, then 128 characters of szCSDVersion.
    EXPECT_EQ(sizeof(OSVERSIONINFOA), 148u);
    EXPECT_EQ(offsetof(OSVERSIONINFOA, szCSDVersion), 20u);
    EXPECT_EQ(sizeof(OFSTRUCT), 136u);
    EXPECT_EQ(offsetof(OFSTRUCT, szPathName), 8u);
    EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), 52u);
    EXPECT_EQ(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), 8u);
    EXPECT_EQ(MAX_PATH, 260);
    EXPECT_EQ(HFILE_ERROR, -1);
    // Going through LONG_PTR widens -1 to pointer size with its sign, so all bits are set in a
    // 64-bit build too.
    EXPECT_EQ(INVALID_HANDLE_VALUE, (HANDLE)(LONG_PTR)-1);
}

} // namespace
