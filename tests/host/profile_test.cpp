// GetPrivateProfileStringA of the host stand-in. The expected results are
// what Wine 8 returns for the same files and calls (checked with a Windows
// build of the same queries); where Wine departs from the documentation, the
// case says so.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"

namespace {

struct READ_RESULT {
    DWORD length;
    std::string bytes; // the whole buffer afterwards; unwritten bytes stay 'Z'
};

// Reads into a heap buffer of exactly size bytes (one byte when size is 0, so
// the call still gets a real pointer), so that a write past its end is caught
// by the sanitizers as well as by the comparison.
READ_RESULT Read(const char *section, const char *key, const char *def, DWORD size,
                 const char *file = "test.ini")
{
    std::vector<char> buffer(size ? size : 1, 'Z');
    READ_RESULT result;
    result.length = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file);
    result.bytes.assign(buffer.data(), size);
    return result;
}

std::string Value(const char *section, const char *key, const char *def = "def",
                  const char *file = "test.ini")
{
    READ_RESULT r = Read(section, key, def, 4096, file);
    EXPECT_EQ(r.length, strlen(r.bytes.c_str()));
    return std::string(r.bytes.c_str());
}

// A string literal with its NULs, without the one that ends it.
template <size_t N> std::string Literal(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// The names of a list up to the returned length.
std::string ListOf(const READ_RESULT &r)
{
    return r.bytes.substr(0, r.length);
}

class ProfileTest : public HostRootTest {
protected:
    void Ini(const std::string &bytes, const char *name = "test.ini")
    {
        WriteFile(std::string("windows/") + name, bytes);
    }
};

const char kBasicIni[] =
    "[sec]\r\n"
    "k1=\"abc\"\r\n"
    "k2='abc'\r\n"
    "k3=\"abc'\r\n"
    "k4=\"\r\n"
    "k5=\"\"\r\n"
    "k6= \" spaced \" \r\n"
    "k7=\"a\"b\"\r\n"
    "  k9  =  v 9  \r\n"
    "\tk10\t=\tv10\t\r\n"
    "k11=\r\n"
    "k12\r\n"
    "=v13\r\n"
    "k14==x\r\n"
    "k15=a=b\r\n"
    ";k16=comment\r\n"
    "#k17=hash\r\n"
    "[Other Section]\r\n"
    "Key=Other\r\n";

TEST_F(ProfileTest, ReadsValuesAsWindowsDoes)
{
    Ini(kBasicIni);
    struct CASE {
        const char *section, *key, *expected;
    } cases[] = {
        {"sec", "k1", "abc"},          // matching double quotes are dropped
        {"sec", "k2", "abc"},          // and single ones
        {"sec", "k3", "\"abc'"},       // quotes that do not match stay
        {"sec", "k4", "\""},           // a lone quote stays
        {"sec", "k5", ""},             // an empty quoted value
        {"sec", "k6", " spaced "},     // blanks inside the quotes stay
        {"sec", "k7", "a\"b"},         // only the outer pair goes
        {"sec", "k9", "v 9"},          // blanks around key and value go
        {"sec", "k10", "v10"},         // tabs too
        {"sec", "k11", ""},            // a key with an empty value is not missing
        {"sec", "k12", "def"},         // a line without '=' has no value
        {"sec", "", "v13"},            // a key with an empty name
        {"sec", "k14", "=x"},          // the first '=' splits
        {"sec", "k15", "a=b"},
        {"sec", ";k16", "comment"},    // comment lines can be asked for by name
        {"sec", "#k17", "hash"},       // '#' starts no comment
        {"SEC", "K1", "abc"},          // names ignore case
        {"  sec\t", " k1 ", "abc"},    // asked-for names lose their blanks
        {"other section", "KEY", "Other"},
        {"sec", "nokey", "def"},
        {"nosection", "k1", "def"},
        {"", "k1", "def"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(Value(c.section, c.key), c.expected) << "[" << c.section << "] " << c.key;
}

TEST_F(ProfileTest, CutsValuesToTheBuffer)
{
    Ini("[s]\nplain=abcdef\nquoted=\"abc\"\nempty=\n");
    struct CASE {
        const char *key;
        DWORD size;
        DWORD length;
        const char *bytes; // the whole buffer afterwards
    } cases[] = {
        {"plain", 0, 0, ""},
        {"plain", 1, 0, "\0"},
        {"plain", 2, 1, "a\0"},
        {"plain", 6, 5, "abcde\0"},
        {"plain", 7, 6, "abcdef\0"},
        {"plain", 9, 6, "abcdef\0ZZ"},
        {"empty", 3, 0, "\0ZZ"},
        // The closing quote is cut as the last character copied, so a buffer
        // one short of the quoted text loses a character more (Wine does this).
        {"quoted", 3, 2, "ab\0"},
        {"quoted", 4, 2, "ab\0Z"},
        {"quoted", 5, 3, "abc\0Z"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " size " + std::to_string(c.size));
        READ_RESULT r = Read("s", c.key, "def", c.size);
        std::string expected(c.bytes, c.size);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.bytes, expected);
    }
}

TEST_F(ProfileTest, ListsSectionsInFileOrder)
{
    // Duplicates are listed as often as they occur; a section named "" is not.
    Ini("k=before\n[dup]\nk=1\n[other]\n[]\nk=2\n[DUP]\nk=3\n[ spaced ]\n[a]b]\n[abc\n");
    READ_RESULT all = Read(NULL, NULL, "def", 100);
    EXPECT_EQ(ListOf(all), Literal("dup\0other\0DUP\0spaced\0a]b\0"));
    EXPECT_EQ(all.length, 25u);
    EXPECT_EQ(all.bytes[25], '\0'); // the list's own end
    // A key name asked with a null section changes nothing.
    EXPECT_EQ(ListOf(Read(NULL, "k", "def", 100)), ListOf(all));
}

TEST_F(ProfileTest, CutsListsToTheBuffer)
{
    Ini("[ab]\n[cd]\n");
    // Whole list "ab\0cd\0" and its final NUL need 7 bytes; Wine wants 8 before
    // it stops cutting. A cut list keeps size-2 bytes and a NUL; like Wine,
    // the stand-in leaves the buffer's last byte unwritten then (the
    // documentation promises a second NUL there).
    struct CASE {
        DWORD size;
        DWORD length;
        const char *bytes;
    } cases[] = {
        {0, 0, ""},
        {1, 0, "\0"},
        {2, 0, "\0Z"},
        {3, 1, "a\0Z"},
        {4, 2, "ab\0Z"},
        {5, 3, "ab\0\0Z"},
        {6, 4, "ab\0c\0Z"},
        {7, 5, "ab\0cd\0Z"},
        {8, 6, "ab\0cd\0\0Z"},
        {9, 6, "ab\0cd\0\0ZZ"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        READ_RESULT r = Read(NULL, NULL, "def", c.size);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.bytes, std::string(c.bytes, c.size));
    }
}

TEST_F(ProfileTest, ListsKeysOfTheFirstSectionOfAName)
{
    Ini("[s]\na=1\nnoequals\n;comment=1\n#hash=2\nb=\n[S]\nc=3\n[lead]\n=x\ny=1\n[none]\nonly\n");
    EXPECT_EQ(ListOf(Read("s", NULL, "def", 100)), Literal("a\0#hash\0b\0"));
    // The list takes the section name as given: blanks are not dropped.
    EXPECT_EQ(Read(" s ", NULL, "def", 100).bytes.c_str(), std::string("def"));
    // A list that comes out empty, or starts with an empty name, is the default.
    EXPECT_EQ(Read("none", NULL, "def", 100).bytes.c_str(), std::string("def"));
    READ_RESULT lead = Read("lead", NULL, "def", 100);
    EXPECT_EQ(lead.length, 3u);
    EXPECT_EQ(lead.bytes.substr(0, 5), Literal("def\0Z"));
    // Cut lists: a 2-byte buffer holds no name, so the default comes instead.
    READ_RESULT two = Read("s", NULL, "def", 2);
    EXPECT_EQ(two.length, 1u);
    EXPECT_EQ(two.bytes, Literal("d\0"));
    READ_RESULT four = Read("s", NULL, "def", 4);
    EXPECT_EQ(four.length, 2u);
    EXPECT_EQ(four.bytes, Literal("a\0\0Z"));
    // Another section of the same name is not read.
    EXPECT_EQ(Value("s", "c"), "def");
}

TEST_F(ProfileTest, GivesTheDefaultForWhatIsMissing)
{
    Ini("[s]\nk=1\n");
    EXPECT_EQ(Value("s", "none", "  d  "), "  d");     // trailing spaces go
    EXPECT_EQ(Value("s", "none", "d\t "), "d\t");      // only spaces
    EXPECT_EQ(Value("s", "none", "   "), " ");         // all but the first
    EXPECT_EQ(Value("s", "none", "\"q\""), "q");       // quotes go, as from the file
    EXPECT_EQ(Value("s", "none", NULL), "");
    EXPECT_EQ(Read("s", "none", "abcdefgh", 5).bytes, Literal("abcd\0"));

    // A missing file in an existing folder reads as an empty file; a file that
    // cannot be opened at all gives the default as it is.
    EXPECT_EQ(Value("s", "k", "\"q\"", "missing.ini"), "q");
    EXPECT_EQ(Read(NULL, NULL, "def", 10, "missing.ini").length, 0u);
    EXPECT_EQ(Value("s", "k", "\"q\"", "C:\\windows\\nofolder\\x.ini"), "\"q\"");
    MakeDir("windows/folder.ini");
    EXPECT_EQ(Value("s", "k", "\"q\"", "folder.ini"), "\"q\"");
}

TEST_F(ProfileTest, SplitsLinesAtCrOrLf)
{
    struct CASE {
        const char *name, *bytes;
    } cases[] = {
        {"crlf", "[a]\r\nk=1\r\nx=2\r\n"},
        {"cr", "[a]\rk=1\rx=2\r"},
        {"lf", "[a]\nk=1\nx=2\n"},
        {"mixed", "[a]\nk=1\rx=2\n"},
        {"no final end", "[a]\nk=1\nx=2"},
        {"blank lines", "\n\n[a]\n\n\nk=1\n\r\nx=2"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        Ini(c.bytes, "lines.ini");
        EXPECT_EQ(Value("a", "k", "def", "lines.ini"), "1");
        EXPECT_EQ(Value("a", "x", "def", "lines.ini"), "2");
        // each file is new: make sure the next one is not taken for it
        unlink(HostPath("windows/lines.ini").c_str());
    }
}

TEST_F(ProfileTest, ReadsOddBytesAsWine)
{
    // A NUL ends the name or value it falls in, not the line; the blanks
    // dropped are those at the line's end, so "val \0 x" keeps its space.
    Ini(Literal("[se\0c]\nkey=val \0 x\nk2=\0\n[a]\nk=\x1av\x1a\nx\x0b=\x0cy\x0b\nz=\xa0w\xa0\n"));
    EXPECT_EQ(ListOf(Read(NULL, NULL, "def", 100)), Literal("se\0a\0"));
    EXPECT_EQ(Value("se", "key"), "val ");
    EXPECT_EQ(Value("se", "k2"), "");
    EXPECT_EQ(Value("a", "k"), "v");           // Ctrl-Z counts as a blank
    EXPECT_EQ(Value("a", "x"), "y");           // so do VT and FF
    EXPECT_EQ(Value("a", "z"), "\xa0w\xa0");   // a no-break space does not
}

TEST_F(ProfileTest, ReadsFilesWithByteOrderMarks)
{
    Ini("\xef\xbb\xbf[bom]\nk=1\n", "utf8.ini");
    EXPECT_EQ(Value("bom", "k", "def", "utf8.ini"), "1");
    Ini(Literal("\xff\xfe[\0a\0]\0\n\0k\0=\0" "1\0\n\0"), "utf16.ini");
    EXPECT_EQ(ListOf(Read(NULL, NULL, "def", 100, "utf16.ini")), Literal("a\0"));
    EXPECT_EQ(Value("a", "k", "def", "utf16.ini"), "1");
}

TEST_F(ProfileTest, GivesMarkedFilesInCodePage1252)
{
    // U+2013 and U+20AC are 0x96 and 0x80 of 1252; U+0081 is a byte 1252
    // leaves unassigned and keeps; U+0096 and U+4E00 have no 1252 form and
    // read as '?', and a name holding such a '?' is matched by no name, not
    // even by "?" (the file's character is not a question mark).
    Ini("\xef\xbb\xbf[d\xe2\x80\x93]\nk=\xe2\x82\xac\xc2\x81\xc2\x96\xe4\xb8\x80\n"
        "[c\xc2\x96]\nk=lost\n[c?]\nk=kept\nv\xc2\x96=lost\nv?=kept\n", "utf8.ini");
    EXPECT_EQ(ListOf(Read(NULL, NULL, "def", 100, "utf8.ini")), Literal("d\x96\0c?\0c?\0"));
    EXPECT_EQ(Value("d\x96", "k", "def", "utf8.ini"), "\x80\x81??");
    EXPECT_EQ(Value("c?", "k", "def", "utf8.ini"), "kept");
    EXPECT_EQ(Value("c?", "v?", "def", "utf8.ini"), "kept");
    Ini(Literal("\xff\xfe[\0\x13\x20]\0\n\0k\0=\0\x96\0\n\0"), "utf16.ini");
    EXPECT_EQ(ListOf(Read(NULL, NULL, "def", 100, "utf16.ini")), Literal("\x96\0"));
    EXPECT_EQ(Value("\x96", "k", "def", "utf16.ini"), "?");
    EXPECT_EQ(Value("?", "k", "def", "utf16.ini"), "def");
}

TEST_F(ProfileTest, SurvivesBadFiles)
{
    std::string binary;
    unsigned state = 7;
    for (int i = 0; i < 5000; i++) {
        state = state * 1103515245u + 12345u;
        binary += (char)(state >> 16);
    }
    struct CASE {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"blanks", "  \r\n\t\r\n"},
        {"binary", binary},
        {"brackets", "[\n]\n[[[\n]]]\n=\n==\n[=]\n"},
        {"nuls", std::string(300, '\0')},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        Ini(c.bytes, "bad.ini");
        for (DWORD size : {0u, 1u, 2u, 3u, 64u}) {
            Read(NULL, NULL, "def", size, "bad.ini");
            Read("a", NULL, "def", size, "bad.ini");
            Read("", NULL, "def", size, "bad.ini");
            Read("", "", "def", size, "bad.ini");
        }
        unlink(HostPath("windows/bad.ini").c_str());
    }
    // A good section after garbage is still found.
    Ini("[a]\nk=1\n" + binary.substr(0, 500) + "\n[b]\nk=2\n", "mixed.ini");
    EXPECT_EQ(Value("b", "k", "def", "mixed.ini"), "2");
}

TEST_F(ProfileTest, HandlesLargeFiles)
{
    std::string many;
    for (int i = 0; i < 10000; i++)
        many += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    Ini(many, "many.ini");
    READ_RESULT list = Read(NULL, NULL, "def", 200000, "many.ini");
    size_t names = 0;
    for (size_t at = 0; at < list.length; at += strlen(list.bytes.c_str() + at) + 1)
        names++;
    EXPECT_EQ(names, 10000u);
    EXPECT_EQ(Value("s9999", "k", "def", "many.ini"), "9999");

    std::string value(100000, 'x');
    std::string name(100000, 'n');
    Ini("[long]\nk=" + value + "\n[" + name + "]\nz=1\n", "long.ini");
    EXPECT_EQ(Value("long", "k", "def", "long.ini").size(), 4095u);
    EXPECT_EQ(Read("long", "k", "def", 200000, "long.ini").length, 100000u);
    EXPECT_EQ(Value(name.c_str(), "z", "def", "long.ini"), "1");
}

TEST_F(ProfileTest, FindsEachSectionAmongMany)
{
    // Thousands of sections, some of their names again later in another
    // case: each name, asked in any case, answers from its first section
    // and, within it, from the first key of the name.
    std::string ini;
    for (int i = 0; i < 3000; i++)
        ini += "[Model " + std::to_string(i) + "]\nv=" + std::to_string(i) + "\nV=second\n";
    for (int i = 0; i < 3000; i += 7)
        ini += "[MODEL " + std::to_string(i) + "]\nv=again\nonly=later\n";
    Ini(ini, "many.ini");
    int wrong = 0;
    for (int i = 0; i < 3000; i++) {
        std::string number = std::to_string(i);
        const char *cases[] = {"Model ", "model ", "MODEL ", " mOdEl "};
        for (const char *prefix : cases) {
            std::string name = prefix + number;
            wrong += Value(name.c_str(), "v", "def", "many.ini") != number;
            wrong += Value(name.c_str(), "only", "def", "many.ini") != "def";
        }
    }
    EXPECT_EQ(wrong, 0);
    struct CASE {
        const char *what, *section;
    } missing[] = {
        {"a number past the last", "Model 3000"},
        {"a name's start", "Model"},
        {"a name with more after it", "Model 1x"},
        {"the empty name", ""},
    };
    for (const CASE &c : missing) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Value(c.section, "v", "def", "many.ini"), "def");
    }
}

TEST_F(ProfileTest, FindsTheFileAsWindowsDoes)
{
    MakeDir("windows/Sub");
    WriteFile("windows/Test.INI", "[s]\nk=bare\n");
    WriteFile("windows/Sub/Deep.ini", "[s]\nk=deep\n");
    WriteFile("win.ini", "[s]\nk=root\n");
    WriteFile("windows/win.ini", "[s]\nk=win\n");
    struct CASE {
        const char *file, *expected;
    } cases[] = {
        {"test.ini", "bare"},                        // a bare name: the Windows directory
        {"C:\\WINDOWS\\TEST.ini", "bare"},           // names ignore case
        {"c:/windows/test.ini", "bare"},             // '/' separates too
        {"C:\\windows\\sub\\..\\.\\test.ini", "bare"},
        {"C:\\..\\..\\win.ini", "root"},             // ".." stops at the root
        {"sub\\deep.ini", "deep"},                   // relative to the Windows directory
        {"\\windows\\sub\\DEEP.INI", "deep"},
        {"C:\\windows\\test.ini. ", "bare"},         // trailing dots and spaces go
        {NULL, "win"},                               // no name: win.ini
        {"D:\\windows\\test.ini", "def"},            // there is only drive C:
        {"\\\\server\\share\\test.ini", "def"},
        {"C:\\windows\\te*t.ini", "def"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(Value("s", "k", "def", c.file), c.expected) << (c.file ? c.file : "(null)");
}

TEST_F(ProfileTest, RereadsAFileThatChanged)
{
    Ini("[s]\nk=1\n");
    EXPECT_EQ(Value("s", "k"), "1");
    Ini("[s]\nk=22\n"); // a new size
    EXPECT_EQ(Value("s", "k"), "22");

    // Same size and times, but another file: a cache must notice the inode.
    struct stat before;
    ASSERT_EQ(stat(HostPath("windows/test.ini").c_str(), &before), 0);
    WriteFile("windows/next.ini", "[s]\nk=33\n");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("windows/next.ini").c_str(), times, 0), 0);
    ASSERT_EQ(rename(HostPath("windows/next.ini").c_str(), HostPath("windows/test.ini").c_str()), 0);
    EXPECT_EQ(Value("s", "k"), "33");

    // Same file and size, new modification time.
    int fd = open(HostPath("windows/test.ini").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "44", 2, 6), 2);
    struct timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(futimens(fd, later), 0);
    close(fd);
    EXPECT_EQ(Value("s", "k"), "44");
}

TEST_F(ProfileTest, SetsTheLastErrorAsWine)
{
    Ini("[s]\nk=1\n");
    char buffer[16];
    SetLastError(1234);
    GetPrivateProfileStringA("s", "k", "", buffer, sizeof(buffer), "test.ini");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    SetLastError(1234);
    GetPrivateProfileStringA("s", "none", "", buffer, sizeof(buffer), "test.ini");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    SetLastError(1234);
    GetPrivateProfileStringA("s", "k", "", buffer, sizeof(buffer), "missing.ini");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    SetLastError(1234);
    GetPrivateProfileStringA("s", "k", "", buffer, 0, "test.ini");
    EXPECT_EQ(GetLastError(), 1234u); // no buffer, nothing done
    SetLastError(1234);
    GetPrivateProfileStringA("s", NULL, "", buffer, 1, "test.ini");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(ProfileTest, FailsOnDemand)
{
    Ini("[s]\nk=1\n");
    ASSERT_EQ(HostSetFault("GetPrivateProfileStringA", FAULT_FAIL), 1);
    EXPECT_EQ(Value("s", "k"), "def");
    EXPECT_EQ(Read(NULL, NULL, "def", 10).length, 0u);
    HostResetFaults();
    EXPECT_EQ(Value("s", "k"), "1");
}

TEST_F(ProfileTest, NeedsARoot)
{
    Ini("[s]\nk=1\n");
    unsetenv("QUVDB_HOST_ROOT");
    EXPECT_EQ(Value("s", "k"), "def");
}

} // namespace
