// Names in the ANSI code page. The program runs once in 1252 and once in
// 932 (Shift-JIS, double-byte); QUVDB_TEST_CODEPAGE names the one the run
// was started in. Every row says in which code page it holds (0: both): the
// same bytes are one double-byte character in 932 and two characters in
// 1252.
#include "codepage_chars.h"
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {


UINT CodePage() { return GetACP(); }

bool Holds(UINT rowCodePage) { return rowCodePage == 0 || rowCodePage == CodePage(); }

class CodePageNames : public TreeTest {};

TEST_F(CodePageNames, RunsInTheCodePageAsked)
{
    const char *asked = getenv("QUVDB_TEST_CODEPAGE");
    UINT expected = asked != NULL && asked[0] != '\0' ? static_cast<UINT>(atoi(asked)) : 1252;
    ASSERT_EQ(GetACP(), expected);
    EXPECT_EQ(IsDBCSLeadByte(0x95) != FALSE, expected == 932);
    EXPECT_FALSE(IsDBCSLeadByte('A'));
}

// What the library relies on from the platform, in this code page: which
// characters the text compare, the file search and the profile function take
// as the same letter in another case.
TEST_F(CodePageNames, PlatformFoldsLettersOfTheCodePage)
{
    struct {
        const char *what;
        UINT codePage;
        const char *a, *b;
        bool compare, files, profile;
    } cases[] = {
        {"ASCII letters", 0, "q", "Q", true, true, true},
        {"e acute", 1252, E_ACUTE, E_ACUTE_UP, true, true, false},
        {"s caron", 1252, "\x9A", "\x8A", true, true, false},
        {"y diaeresis", 1252, "\xFF", "\x9F", true, true, false},
        {"a byte above 127, then A and a", 1252, KATA_A, KATA_DI, true, true, true},
        {"fullwidth Latin", 932, FULL_a, FULL_A, true, true, false},
        {"Greek", 932, "\x83\xBF", "\x83\x9F", true, true, false},
        {"Cyrillic after the gap", 932, "\x84\x80", "\x84\x4F", true, true, false},
        {"Cyrillic, last letter", 932, CYR_ya, CYR_YA, true, true, false},
        {"Roman numeral", 932, "\xFA\x40", "\x87\x54", true, true, false},
        {"trail bytes A and a", 932, KATA_A, KATA_DI, false, false, false},
    };
    std::string database;
    int row = 0;
    for (const auto &c : cases) {
        if (!Holds(c.codePage))
            continue;
        std::string n = std::to_string(row++);
        WriteTreeFile(InSystem("f" + n + c.a + ".bin"), {1});
        database += "[s" + n + c.a + "]\nk" + c.a + "=1\n";
    }
    WriteDatabase(database);
    const std::string ini = WindowsDirectory() + "\\quvdb.ini";

    row = 0;
    for (const auto &c : cases) {
        if (!Holds(c.codePage))
            continue;
        SCOPED_TRACE(c.what);
        std::string n = std::to_string(row++);
        std::string a = std::string(c.a), b = std::string(c.b);
        EXPECT_EQ(lstrcmpiA(("m" + a + "x").c_str(), ("m" + b + "x").c_str()) == 0, c.compare);
        EXPECT_EQ(lstrcmpiA(("m" + b + "x").c_str(), ("m" + a + "x").c_str()) == 0, c.compare);

        const std::string stored = "f" + n + a + ".bin";
        const bool oneCharacter =
            a.size() == 1 || (a.size() == 2 && IsDBCSLeadByte(static_cast<BYTE>(a[0])));
        for (const std::string &pattern : {"f" + n + b + ".bin", "f" + n + b + "*", "f" + n + "?.bin"}) {
            SCOPED_TRACE(pattern);
            WIN32_FIND_DATAA entry;
            HANDLE search = FindFirstFileA(InSystem(pattern).c_str(), &entry);
            bool expected = pattern == "f" + n + "?.bin" ? oneCharacter : c.files;
            EXPECT_EQ(search != INVALID_HANDLE_VALUE, expected);
            if (search != INVALID_HANDLE_VALUE) {
                EXPECT_EQ(std::string(entry.cFileName), stored);
                FindClose(search);
            }
        }

        char value[8];
        EXPECT_EQ(GetPrivateProfileStringA(("s" + n + b).c_str(), ("k" + a).c_str(), "", value,
                                           sizeof(value), ini.c_str()) == 1,
                  c.profile);
        EXPECT_EQ(GetPrivateProfileStringA(("s" + n + a).c_str(), ("k" + b).c_str(), "", value,
                                           sizeof(value), ini.c_str()) == 1,
                  c.profile);
    }
}

// ---- the lookups ----

TEST_F(CodePageNames, LookupsFindNamesByCharacter)
{
    struct {
        const char *what;
        UINT codePage;
        const char *section, *asked; // the section's name, and the name looked up
        const char *load;            // LoadDLL in the database
        std::string file;            // the copy on disk, or none
        DWORD error;
        std::string path;            // LoadDLL after the call
    } cases[] = {
        {"trail byte 0x5C, system directory", 932, "M", "M", HYO ".DLL", InSystem(HYO ".DLL"), 0,
         InSystem(HYO ".DLL")},
        {"trail byte 0x7C, tree", 932, "M", "M", PO ".DLL", InTree("d\\" PO ".DLL"), 0,
         InTree("d\\" PO ".DLL")},
        {"trail bytes 0x5C in a folder of the tree and the name", 932, "M", "M", HYO "2.DLL",
         InTree(HYO "\\" HYO "2.DLL"), 0, InTree(HYO "\\" HYO "2.DLL")},
        {"0x5C in 1252 is a backslash", 1252, "M", "M", HYO ".DLL", InSystem(HYO ".DLL"),
         ERROR_DLL_NOT_FOUND, ""},
        {"e acute in another case, system directory", 1252, "M", "M", E_ACUTE_UP "T.DLL",
         InSystem(E_ACUTE "t.dll"), 0, InSystem(E_ACUTE_UP "T.DLL")},
        {"e acute in another case, tree", 1252, "M", "M", E_ACUTE_UP "U.DLL",
         InTree("d\\" E_ACUTE "u.dll"), 0, InTree("d\\" E_ACUTE "u.dll")},
        {"fullwidth letter in another case, system directory", 932, "M", "M", FULL_A "T.DLL",
         InSystem(FULL_a "t.dll"), 0, InSystem(FULL_A "T.DLL")},
        {"Cyrillic letter in another case, tree", 932, "M", "M", CYR_YA ".DLL",
         InTree("d\\" CYR_ya ".dll"), 0, InTree("d\\" CYR_ya ".dll")},
        {"a trail byte is no letter, system directory", 932, "M", "M", KATA_A ".DLL",
         InSystem(KATA_DI ".DLL"), ERROR_DLL_NOT_FOUND, ""},
        {"a trail byte is no letter, tree", 932, "M", "M", KATA_A "2.DLL",
         InTree("d\\" KATA_DI "2.DLL"), ERROR_DLL_NOT_FOUND, ""},
        {"the same bytes in 1252, system directory", 1252, "M", "M", KATA_A ".DLL",
         InSystem(KATA_DI ".DLL"), 0, InSystem(KATA_A ".DLL")},
        {"the same bytes in 1252, tree", 1252, "M", "M", KATA_A "2.DLL",
         InTree("d\\" KATA_DI "2.DLL"), 0, InTree("d\\" KATA_DI "2.DLL")},
        // Section names fold ASCII letters only.
        {"section in another ASCII case", 0, "Qa" HYO, "QA" HYO, "QTMAIN.DLL", "", 0,
         InSystem("QTMAIN.DLL")},
        {"section with e acute in another case", 1252, E_ACUTE "m", E_ACUTE_UP "m",
         "QTMAIN.DLL", "", ERROR_DLL_NOT_FOUND, ""},
        {"section with a fullwidth letter in another case", 932, FULL_a "m", FULL_A "m",
         "QTMAIN.DLL", "", ERROR_DLL_NOT_FOUND, ""},
        {"section whose trail byte is A, asked with a", 932, KATA_A "m", KATA_DI "m",
         "QTMAIN.DLL", "", ERROR_DLL_NOT_FOUND, ""},
        {"section with the same bytes in 1252", 1252, KATA_A "m", KATA_DI "m", "QTMAIN.DLL", "",
         0, InSystem("QTMAIN.DLL")},
        {"section named by 0x5C and 0x7C trail bytes", 932, HYO PO, HYO PO, "QTMAIN.DLL", "", 0,
         InSystem("QTMAIN.DLL")},
        // In 932 the ']' is the trail byte of one character; in 1252 the
        // header ends at its last ']', which keeps the first in the name.
        {"section whose trail byte is ']'", 0, "\x83]", "\x83]", "QTMAIN.DLL", "", 0,
         InSystem("QTMAIN.DLL")},
    };
    WriteModule(InSystem("QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("QTRES.DLL"), Versioned(1, 1, 2, 0));
    for (const auto &c : cases) {
        if (!Holds(c.codePage))
            continue;
        SCOPED_TRACE(c.what);
        if (!c.file.empty())
            WriteModule(c.file, Versioned(1, 1, 2, 0));
        WriteDatabase(std::string("[") + c.section + "]\nLoadDLL=" + c.load +
                      "\nResDLL=QTRES.DLL\nVersion=1.0\n");

        RECORD_LOOKUP lookup = LookUpRecord(c.asked);
        const PRINTERDB_RECORD &record = lookup.record;
        BOOL found = lookup.ok;
        EXPECT_EQ(lookup.error, c.error == 0 ? ERROR_SUCCESS : c.error);
        EXPECT_EQ(found, c.error == 0);
        EXPECT_EQ(std::string(record.LoadDLL), c.path);

        char load[MAX_PATH], res[MAX_PATH];
        LONG loadSize = sizeof(load), resSize = sizeof(res);
        SetLastError(0xDEAD);
        found = GetResDLLName(c.asked, load, &loadSize, res, &resSize);
        EXPECT_EQ(GetLastError(), c.error == 0 ? ERROR_SUCCESS : c.error);
        EXPECT_EQ(found, c.error == 0);
        if (found) {
            EXPECT_EQ(std::string(load), c.path);
            EXPECT_EQ(loadSize, static_cast<LONG>(c.path.size() + 1));
        }
    }
}

// A lead byte with nothing after it is no whole character, so the name is
// not searched for: in 932 the copy named by those bytes is not found. The
// test needs the byte to come back from the profile function as written;
// where the function turns it into a character of its own, no name of the
// database can end in a lone lead byte.
TEST_F(CodePageNames, LeadByteAtTheEndIsNoCharacter)
{
    WriteDatabase("[Lone]\nLoadDLL=QT\x83\nResDLL=QTRES.DLL\nVersion=0\n");
    char value[16];
    GetPrivateProfileStringA("Lone", "LoadDLL", "", value, sizeof(value),
                             (WindowsDirectory() + "\\quvdb.ini").c_str());
    if (std::string(value) != "QT\x83")
        GTEST_SKIP() << "the profile function does not return a lone lead byte";
    WriteModule(InSystem("QT\x83"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("QTRES.DLL"), Versioned(1, 1, 2, 0));
    PRINTERDB_RECORD record;
    SetLastError(0xDEAD);
    BOOL found = GetPrinterDB("Lone", &record);
    if (CodePage() == 932) {
        EXPECT_FALSE(found);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
        EXPECT_STREQ(record.LoadDLL, "");
    } else {
        EXPECT_TRUE(found) << GetLastError();
        EXPECT_EQ(std::string(record.LoadDLL), InSystem("QT\x83"));
    }
}

// ---- the enumerations ----

struct Named {
    const char *what;
    std::string section;
    std::string in1252, in932; // ModelName in each code page
};

std::string Repeat(const char *text, int count)
{
    std::string out;
    while (count-- > 0)
        out += text;
    return out;
}

TEST_F(CodePageNames, EnumerationsCutNamesAtWholeCharacters)
{
    const std::string kata16 = Repeat(KATA_A, 16), full15 = Repeat(FULL_A, 15);
    const Named names[] = {
        {"bytes above 127, trail bytes 0x5C and 0x7C", HYO PO "-A", HYO PO "-A", HYO PO "-A"},
        {"16 double-byte characters: the cut splits the 16th", kata16, kata16.substr(0, 31),
         kata16.substr(0, 30)},
        {"one byte and 16 double-byte characters: the cut falls between two", "A" + kata16,
         ("A" + kata16).substr(0, 31), ("A" + kata16).substr(0, 31)},
        {"31 bytes that end in a single byte", full15 + "B", full15 + "B", full15 + "B"},
        {"after the cut names", "Z", "Z", "Z"},
    };
    std::string database, joined;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        database += "[" + names[i].section + "]\nLoadDLL=m" + std::to_string(i) +
                    ".dll\nResDLL=r.dll\nVersion=1.2.3.4\n";
        joined += (i ? "," : "") + (CodePage() == 932 ? names[i].in932 : names[i].in1252);
    }
    WriteDatabase(database);

    LONG count = 0;
    ASSERT_TRUE(EnumPrinterDB(NULL, &count));
    ASSERT_EQ(count, 5);
    std::vector<PRINTERDB_RECORD> records(count);
    memset(records.data(), 0x5A, records.size() * sizeof(PRINTERDB_RECORD));
    ASSERT_TRUE(EnumPrinterDB(records.data(), &count));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(names[i].what);
        const std::string &expected = CodePage() == 932 ? names[i].in932 : names[i].in1252;
        std::string field(records[i].ModelName, sizeof(records[i].ModelName));
        EXPECT_EQ(field, expected + std::string(sizeof(records[i].ModelName) - expected.size(), '\0'))
            << "the rest of the field is zero";
        EXPECT_EQ(std::string(records[i].LoadDLL), "m" + std::to_string(i) + ".dll")
            << "the keys are read by the whole name";
        EXPECT_EQ(records[i].Version, 0x01020304u);
    }

    LONG size = 0;
    ASSERT_EQ(EnumPrinterModel(NULL, &size), 5u);
    std::vector<char> text(size + 1, '#');
    ASSERT_EQ(EnumPrinterModel(text.data(), &size), 5u);
    EXPECT_EQ(std::string(text.data()), joined);
    // Read by character, the text still holds a ',' between every two names.
    int commas = 0;
    for (const char *p = text.data(); *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0')
            ++p;
        else if (*p == ',')
            ++commas;
    }
    EXPECT_EQ(commas, 4);
}

// GetPrinterDB on a name that lies in the record it fills, as after
// EnumPrinterDB: the section is read by the name as it was before the
// record was zeroed.
TEST_F(CodePageNames, LookupByANameInsideItsOwnRecord)
{
    WriteModule(InSystem("QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("QTRES.DLL"), Versioned(1, 1, 2, 0));
    const std::string model = HYO PO "Z";
    WriteDatabase("[Plain]\nLoadDLL=QTMAIN.DLL\nResDLL=QTRES.DLL\nVersion=1.0\n"
                  "[" + model + "]\nLoadDLL=QTMAIN.DLL\nResDLL=QTRES.DLL\nVersion=1.1\n");

    LONG count = 2;
    std::vector<PRINTERDB_RECORD> records(count);
    ASSERT_TRUE(EnumPrinterDB(records.data(), &count));
    ASSERT_EQ(count, 2);
    const DWORD versions[] = {0x0100, 0x0101};
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(records[i].ModelName);
        SetLastError(0xDEAD);
        EXPECT_TRUE(GetPrinterDB(records[i].ModelName, &records[i])) << GetLastError();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(records[i].Version, versions[i]);
        EXPECT_EQ(std::string(records[i].ModelName, sizeof(records[i].ModelName)),
                  std::string(sizeof(records[i].ModelName), '\0'));
        EXPECT_EQ(std::string(records[i].LoadDLL), InSystem("QTMAIN.DLL"));
        EXPECT_EQ(std::string(records[i].ResDLL), InSystem("QTRES.DLL"));
    }

    // The name anywhere in the record: in its path fields, and ending at its last byte.
    struct {
        const char *what;
        size_t offset;
    } places[] = {
        {"LoadDLL", offsetof(PRINTERDB_RECORD, LoadDLL)},
        {"ResDLL", offsetof(PRINTERDB_RECORD, ResDLL)},
        {"the record's last bytes", sizeof(PRINTERDB_RECORD) - model.size() - 1},
    };
    for (const auto &c : places) {
        SCOPED_TRACE(c.what);
        PRINTERDB_RECORD record;
        memset(&record, 0x5A, sizeof(record));
        char *name = reinterpret_cast<char *>(&record) + c.offset;
        memcpy(name, model.c_str(), model.size() + 1);
        SetLastError(0xDEAD);
        EXPECT_TRUE(GetPrinterDB(name, &record)) << GetLastError();
        EXPECT_EQ(record.Version, 0x0101u);
        EXPECT_EQ(std::string(record.LoadDLL), InSystem("QTMAIN.DLL"));
        EXPECT_EQ(std::string(record.ResDLL), InSystem("QTRES.DLL"));
    }

    // A name that starts in the record and runs on past as many bytes as
    // the record has cannot be copied: it is not looked up, and the record
    // is left as it was.
    struct {
        PRINTERDB_RECORD record;
        char after[600];
    } block;
    memset(&block, 0x5A, sizeof(block));
    block.after[sizeof(block.after) - 1] = '\0';
    const std::string before(reinterpret_cast<const char *>(&block.record), sizeof(block.record));
    SetLastError(0xDEAD);
    EXPECT_FALSE(GetPrinterDB(block.record.ResDLL, &block.record));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&block.record), sizeof(block.record)), before);
}

} // namespace
