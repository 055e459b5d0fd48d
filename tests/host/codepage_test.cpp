// The stand-in's code page setting, QUVDB_HOST_CODEPAGE: read at every call,
// so one process can switch it, and nothing parsed in one code page is kept
// for the other. What each code page folds is checked on both builds by the
// suite; here only what switching changes.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"

namespace {

class CodePageSetting : public HostRootTest {
protected:
    void TearDown() override
    {
        unsetenv("QUVDB_HOST_CODEPAGE");
        HostRootTest::TearDown();
    }
};

TEST_F(CodePageSetting, IsReadAtEveryCall)
{
    struct {
        const char *what;
        const char *value; // NULL: unset
        UINT codePage;
    } cases[] = {
        {"unset", NULL, 1252}, {"932", "932", 932}, {"1252", "1252", 1252},
        {"empty", "", 1252},   {"unknown", "437", 1252},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value == NULL)
            unsetenv("QUVDB_HOST_CODEPAGE");
        else
            setenv("QUVDB_HOST_CODEPAGE", c.value, 1);
        EXPECT_EQ(GetACP(), c.codePage);
        EXPECT_EQ(IsDBCSLeadByte(0x81) != FALSE, c.codePage == 932);
        EXPECT_EQ(IsDBCSLeadByte(0xFC) != FALSE, c.codePage == 932);
        EXPECT_FALSE(IsDBCSLeadByte(0xA0));
        EXPECT_FALSE(IsDBCSLeadByte(0xFD));
        // Fullwidth a and A: one letter in two cases only in 932 (lower
        // case first); in 1252 two characters each, the second sorting
        // before the first.
        EXPECT_EQ(lstrcmpiA("\x82\x81", "\x82\x60"), c.codePage == 932 ? 0 : 1);
        EXPECT_EQ(lstrcmpA("\x82\x81", "\x82\x60"), c.codePage == 932 ? -1 : 1);
        // ア (0x83 0x41) before ヂ (0x83 0x61): no trail byte folds
        EXPECT_EQ(lstrcmpiA("\x83\x41", "\x83\x61"), c.codePage == 932 ? -1 : 0);
    }
}

// "[s\x83]": in 1252 a header of the section "s\x83"; in 932 no header at
// all, as 0x83 0x5D is one character and no ']' follows. The same unchanged
// file is read again after each switch.
TEST_F(CodePageSetting, ProfileIsParsedAgainInTheOtherCodePage)
{
    WriteFile("windows/cp.ini", "[s\x83]\nk=v\n");
    char value[8];
    for (const char *codePage : {"1252", "932", "1252"}) {
        SCOPED_TRACE(codePage);
        setenv("QUVDB_HOST_CODEPAGE", codePage, 1);
        DWORD got = GetPrivateProfileStringA("s\x83", "k", "", value, sizeof(value), "cp.ini");
        EXPECT_EQ(got, strcmp(codePage, "1252") == 0 ? 1u : 0u);
    }
}

// A trail byte 0x5C is no separator in 932: the file named by 'x', 0x95
// and 0x5C is found by its name and by "x?"; in 1252 the same path ends in
// a separator and names no entry, and '?' stands for one byte.
TEST_F(CodePageSetting, PathsAreSplitByCharacter)
{
    MakeDir("windows/d");
    WriteFile("windows/d/x\x95\\", "x");
    for (const char *codePage : {"932", "1252"}) {
        SCOPED_TRACE(codePage);
        setenv("QUVDB_HOST_CODEPAGE", codePage, 1);
        for (const char *path : {"C:\\windows\\d\\x\x95\\", "C:\\windows\\d\\x?"}) {
            SCOPED_TRACE(path);
            WIN32_FIND_DATAA entry;
            HANDLE search = FindFirstFileA(path, &entry);
            EXPECT_EQ(search != INVALID_HANDLE_VALUE, strcmp(codePage, "932") == 0);
            if (search != INVALID_HANDLE_VALUE) {
                EXPECT_STREQ(entry.cFileName, "x\x95\\");
                FindClose(search);
            }
        }
    }
}

} // namespace
