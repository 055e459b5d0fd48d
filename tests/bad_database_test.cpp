// Database files that are odd or broken: no crash, no access out of bounds,
// and both enumerations agree on what they list.
#include "support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class BadDatabase : public TreeTest {};

// Lists the models both ways and checks that the two agree.
std::vector<std::string> ListBothWays(const std::string &what)
{
    std::vector<std::string> names;
    LONG count = 0;
    if (!EnumPrinterDB(NULL, &count)) {
        // A broken file may make the count fail, but only with this error, and the joined list
        // must then return 0 as well.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY)) << what;
        LONG size = 0;
        EXPECT_EQ(EnumPrinterModel(NULL, &size), 0u) << what;
        return names;
    }
    std::vector<PRINTERDB_RECORD> records(count);
    EXPECT_TRUE(EnumPrinterDB(records.data(), &count)) << what;
    std::string joined;
    for (const PRINTERDB_RECORD &r : records) {
        // Each field must hold its own NUL. strnlen stops at the field's end, so a missing one
        // shows up as the full field size.
        EXPECT_LT(strnlen(r.ModelName, sizeof(r.ModelName)), sizeof(r.ModelName)) << what;
        EXPECT_LT(strnlen(r.LoadDLL, sizeof(r.LoadDLL)), sizeof(r.LoadDLL)) << what;
        EXPECT_LT(strnlen(r.ResDLL, sizeof(r.ResDLL)), sizeof(r.ResDLL)) << what;
        // names is still empty for the first record only, so each later name gets a comma in
        // front, as in the text EnumPrinterModel builds.
        joined += (names.empty() ? "" : ",") + std::string(r.ModelName);
        names.push_back(r.ModelName);
    }
    LONG size = 0;
    EXPECT_EQ(EnumPrinterModel(NULL, &size), static_cast<DWORD>(count)) << what;
    // size now holds what the call above asked for, closing NUL included, so the second call must
    // succeed in a buffer with no byte to spare.
    std::vector<char> text(size);
    EXPECT_EQ(EnumPrinterModel(text.data(), &size), static_cast<DWORD>(count)) << what;
    EXPECT_EQ(std::string(text.data()), joined) << what;
    return names;
}

TEST_F(BadDatabase, OddLineEndsAndBytes)
{
    // firstLoad is the LoadDLL of the first model listed. Where a line must be ignored, it carries
    // another value: x.dll before any section or in a comment, and a.dll under the unclosed
    // header, whose row must list B with b.dll.
    struct { const char *what; std::string file; std::vector<std::string> models; std::string firstLoad; } cases[] = {
        {"no final newline", "[A]\nLoadDLL=a.dll", {"A"}, "a.dll"},
        {"CRLF line ends", "[A]\r\nLoadDLL=a.dll\r\n[B]\r\n", {"A", "B"}, "a.dll"},
        {"blank lines and white space", "\n\n   [A]   \n\n LoadDLL = a.dll \n", {"A"}, "a.dll"},
        {"keys before any section", "LoadDLL=x.dll\n[A]\nLoadDLL=a.dll\n", {"A"}, "a.dll"},
        {"unclosed section header", "[A\nLoadDLL=a.dll\n[B]\nLoadDLL=b.dll\n", {"B"}, "b.dll"},
        {"comment lines", ";[Hidden]\n[A]\n;LoadDLL=x.dll\nLoadDLL=a.dll\n", {"A"}, "a.dll"},
        {"high bytes", "[\xC4\xFF\x80]\nLoadDLL=\xE9.dll\n", {"\xC4\xFF\x80"}, "\xE9.dll"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteDatabase(c.file);
        EXPECT_EQ(ListBothWays(c.what), c.models);
        LONG count = 1;
        PRINTERDB_RECORD record;
        // With room for one record, a single model succeeds at once. With more, the call fails but
        // sets count to the total, so the block is entered either way: the CRLF row gives FALSE
        // and 2, and then both records are fetched.
        if (EnumPrinterDB(&record, &count) || count > 0) {
            std::vector<PRINTERDB_RECORD> records(count);
            ASSERT_TRUE(EnumPrinterDB(records.data(), &count));
            EXPECT_STREQ(records[0].LoadDLL, c.firstLoad.c_str());
        }
    }
}

TEST_F(BadDatabase, BinaryAndNulBytes)
{
    // What these list is the profile function's business; the library must
    // neither crash nor read past what it was given.
    std::string binary;
    // The fixed seed gives the same bytes in every run, so a failure can be repeated. Bits 16 to
    // 23 are used because the lowest bits of such a generator repeat after a few steps.
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        binary += static_cast<char>(state >> 16);
    }
    // The length is passed because the text holds NULs: without it the string would end after
    // "LoadDLL=a", 13 bytes instead of 44.
    std::string withNul("[A]\nLoadDLL=a\0b.dll\n[B\0C]\n[D]\nLoadDLL=d.dll\n", 44);
    std::string crOnly = "[A]\rLoadDLL=a.dll\r[B]\rLoadDLL=b.dll\r";
    const std::pair<const char *, std::string> files[] = {
        {"binary bytes", binary}, {"NUL bytes", withNul}, {"CR-only line ends", crOnly},
        {"brackets only", "[]\n[[]]\n]\n["}, {"equals signs", "[=]\n==\n[A]\n=x\n"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.first);
        WriteDatabase(f.second);
        // The names returned are not compared with a list, but the checks inside still require
        // both enumerations to agree.
        ListBothWays(f.first);
    }
}

TEST_F(BadDatabase, HugeLines)
{
    // The long section name is the longest that Wine's profile function
    // takes: from 32,767 characters on, it reads memory it never set (a
    // crash or not, by the heap's layout, at either width).
    std::string huge(100000, 'h'), longName(32766, 'n'), wide(1000, 'w');
    // C comes last to show that the long lines before it neither end the list nor shift it: the
    // records are A, the n name, the w name and C, in that order.
    WriteDatabase("[A]\nLoadDLL=" + huge + "\n[" + longName + "]\n[" + wide +
                  "]\nLoadDLL=w.dll\n[C]\nLoadDLL=c.dll\n");
    std::vector<std::string> names = ListBothWays("100,000-character lines");
    ASSERT_EQ(names.size(), 4u);
    // Listed names keep their first 31 characters. The two long names use different letters, so
    // they stay distinct after the cut.
    EXPECT_EQ(names[1], longName.substr(0, 31));
    EXPECT_EQ(names[2], wide.substr(0, 31));
    LONG count = 4;
    std::vector<PRINTERDB_RECORD> records(4);
    ASSERT_TRUE(EnumPrinterDB(records.data(), &count));
    EXPECT_EQ(records[0].LoadDLL, huge.substr(0, 259)) << "a value is cut to the field";
    EXPECT_STREQ(records[2].LoadDLL, "w.dll") << "the keys of a long section name are read";
    EXPECT_STREQ(records[3].LoadDLL, "c.dll");
}

TEST_F(BadDatabase, TenThousandSections)
{
    std::string file, joined;
    for (int i = 0; i < 10000; ++i) {
        file += "[S" + std::to_string(i) + "]\nLoadDLL=s" + std::to_string(i) + ".dll\n";
        joined += (i ? ",S" : "S") + std::to_string(i);
    }
    WriteDatabase(file);
    // Sized for an exact fit: the names take 20 + 270 + 3,600 + 45,000 = 48,890 bytes, the commas
    // 9,999 and the NUL 1, together 58,890. The first call fills it, with no size query before.
    std::vector<char> text(joined.size() + 1);
    LONG size = static_cast<LONG>(text.size());
    EXPECT_EQ(EnumPrinterModel(text.data(), &size), 10000u);
    EXPECT_EQ(std::string(text.data()), joined);
    std::vector<PRINTERDB_RECORD> records(10000);
    // A count equal to the number of models is enough, as only a smaller one is refused.
    LONG count = 10000;
    ASSERT_TRUE(EnumPrinterDB(records.data(), &count));
    EXPECT_EQ(count, 10000);
    // The last record would show any slip between sections and their keys along the way.
    EXPECT_STREQ(records[9999].LoadDLL, "s9999.dll");
}

} // namespace
