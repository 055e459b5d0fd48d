// EnumPrinterModel and EnumPrinterDB over the model database.
#include "support.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Each test writes a database text and enumerates it. ListModels and ReadRecords wrap the usual
// pair of calls, a query for the size and then the copy; tests of sizes, capacities and errors
// call the library directly. The last error is often preset to 0xDEAD, to show that the call
// itself sets it, on success too.
class Enumeration : public TreeTest {};

// The joined names "A,B,C" take 6 bytes with the NUL, the size that the tests below expect. B has
// a version of two numbers only.
const char ThreeModels[] =
    "[A]\nLoadDLL=a.dll\nResDLL=ar.dll\nVersion=1.1.2.0\n"
    "[B]\nLoadDLL=b.dll\nResDLL=br.dll\nVersion=3.5\n"
    "[C]\nLoadDLL=c.dll\nResDLL=cr.dll\nVersion=2.0.0.1\n";

// The model names as EnumPrinterModel lists them, and the call's results.
struct ModelList {
    // The number of models, or 0 when the call failed.
    DWORD result;
    DWORD error;
    // The bytes needed for the list, its NUL included.
    LONG size;
    std::string text;
};

ModelList ListModels()
{
    ModelList list = {0, 0, 0, ""};
    SetLastError(0xDEAD);
    list.result = EnumPrinterModel(NULL, &list.size);
    list.error = GetLastError();
    // The query failed: its error and size are returned, with an empty text.
    if (list.result == 0)
        return list;
    // One byte more than the library is told of; it must still hold '#' after the call.
    std::vector<char> buffer(list.size + 1, '#');
    SetLastError(0xDEAD);
    list.result = EnumPrinterModel(buffer.data(), &list.size);
    list.error = GetLastError();
    EXPECT_EQ(buffer[list.size], '#') << "written past the size needed";
    list.text = buffer.data();
    return list;
}

// Uses EXPECT because ASSERT cannot return from a function with a result. Callers therefore check
// the number of records before they index them.
std::vector<PRINTERDB_RECORD> ReadRecords()
{
    LONG count = 0;
    EXPECT_TRUE(EnumPrinterDB(NULL, &count));
    std::vector<PRINTERDB_RECORD> records(count > 0 ? count : 0);
    if (count > 0) {
        EXPECT_TRUE(EnumPrinterDB(records.data(), &count)) << GetLastError();
        EXPECT_EQ(count, static_cast<LONG>(records.size()));
    }
    return records;
}

// A null buffer or a size of 0 makes the call a query: it succeeds, returns the number of models
// and stores the size needed. A null buffer is a query even when the size claims 16 bytes.
TEST_F(Enumeration, ModelSizeQueries)
{
    WriteDatabase(ThreeModels);
    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    struct { const char *what; char *list; LONG size; } queries[] = {
        {"size 0", buffer, 0}, {"null buffer", NULL, 16}, {"null buffer, size 0", NULL, 0},
    };
    for (const auto &q : queries) {
        SCOPED_TRACE(q.what);
        // A copy, because the call overwrites the size.
        LONG size = q.size;
        SetLastError(0xDEAD);
        EXPECT_EQ(EnumPrinterModel(q.list, &size), 3u) << "the number of models";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(size, 6);
    }
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(16, '#')) << "size 0 leaves the buffer alone";
}

TEST_F(Enumeration, ModelListFillsAndCuts)
{
    WriteDatabase(ThreeModels);
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // An exact fit: five characters and the NUL. The buffer has two bytes more, so a write past
    // the size would show in buffer[6].
    LONG size = 6;
    EXPECT_EQ(EnumPrinterModel(buffer, &size), 3u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_STREQ(buffer, "A,B,C");
    EXPECT_EQ(size, 6);
    EXPECT_EQ(buffer[6], '#');

    // Size 5 would hold the names but not the NUL. A negative size is an error, not a query as 0
    // is.
    struct { LONG size; } small[] = {{5}, {1}, {-1}};
    for (const auto &s : small) {
        SCOPED_TRACE("size " + std::to_string(s.size));
        memset(buffer, '#', sizeof(buffer));
        size = s.size;
        SetLastError(0xDEAD);
        EXPECT_EQ(EnumPrinterModel(buffer, &size), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(size, 6) << "the size needed is written";
        // The text is emptied once the models are counted, only for a size above 0.
        EXPECT_EQ(buffer[0], s.size > 0 ? '\0' : '#');
        // No part of the list is written, not even at size 5 where most of it would fit.
        EXPECT_EQ(buffer[1], '#');
    }
}

TEST_F(Enumeration, RecordCountQueriesAndCopies)
{
    WriteDatabase(ThreeModels);
    LONG count = 0;
    SetLastError(0xDEAD);
    EXPECT_TRUE(EnumPrinterDB(NULL, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(count, 3);

    PRINTERDB_RECORD records[5];
    // With each byte 0x5A, an untouched Version reads 0x5A5A5A5A.
    memset(records, 0x5A, sizeof(records));
    count = 0;
    EXPECT_TRUE(EnumPrinterDB(records, &count)) << "capacity 0 is a count query";
    EXPECT_EQ(count, 3);
    EXPECT_EQ(records[0].Version, 0x5A5A5A5Au) << "a count query copies nothing";

    // One record too few, and a negative capacity: both fail with the count needed, and there is
    // no partial copy.
    for (LONG capacity : {2, 0 - 1}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        count = capacity;
        SetLastError(0xDEAD);
        EXPECT_FALSE(EnumPrinterDB(records, &count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(records[0].Version, 0x5A5A5A5Au) << "nothing is copied";
    }

    // An exact fit and room to spare. The count comes back as 3 both times: the records copied,
    // not the capacity given.
    for (LONG capacity : {3, 5}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        memset(records, 0x5A, sizeof(records));
        count = capacity;
        SetLastError(0xDEAD);
        EXPECT_TRUE(EnumPrinterDB(records, &count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(count, 3);
        EXPECT_STREQ(records[0].ModelName, "A");
        EXPECT_STREQ(records[0].LoadDLL, "a.dll");
        EXPECT_STREQ(records[0].ResDLL, "ar.dll");
        EXPECT_EQ(records[0].Version, 0x01010200u);
        EXPECT_STREQ(records[1].ModelName, "B");
        // Two numbers fill the low bytes: "3.5" is 0x0305, not 0x03050000.
        EXPECT_EQ(records[1].Version, 0x00000305u);
        EXPECT_STREQ(records[2].ModelName, "C");
        EXPECT_STREQ(records[2].ResDLL, "cr.dll");
        EXPECT_EQ(records[2].Version, 0x02000001u);
        // Unused bytes of a copied record are zero; records past the models stay as they were.
        EXPECT_EQ(records[0].ModelName[31], '\0');
        EXPECT_EQ(records[0].LoadDLL[259], '\0');
        if (capacity == 5) {
            EXPECT_EQ(records[3].Version, 0x5A5A5A5Au);
        }
    }
}

// Without a place for the size both calls fail, and the buffer or record handed in stays as it
// was.
TEST_F(Enumeration, NullSizePointer)
{
    WriteDatabase(ThreeModels);
    char buffer[16] = "untouched";
    PRINTERDB_RECORD record;
    memset(&record, 0x5A, sizeof(record));
    SetLastError(0xDEAD);
    EXPECT_EQ(EnumPrinterModel(buffer, NULL), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_STREQ(buffer, "untouched");
    SetLastError(0xDEAD);
    EXPECT_FALSE(EnumPrinterDB(&record, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(record.Version, 0x5A5A5A5Au);
}

TEST_F(Enumeration, NoModelsIsOutOfMemory)
{
    // No file, an empty one, and one whose keys stand in no section.
    const char *files[] = {NULL, "", "; only a comment\n", "LoadDLL=a.dll\n"};
    for (const char *file : files) {
        SCOPED_TRACE(file ? std::string("file \"") + file + "\"" : "no file");
        if (file != NULL)
            WriteDatabase(file);
        else
            RemoveDatabase();
        char buffer[8] = "keep";
        // Room enough for a list, so the failure cannot come from a short buffer; the size must
        // change from 8 to 0.
        LONG size = sizeof(buffer);
        SetLastError(0xDEAD);
        EXPECT_EQ(EnumPrinterModel(buffer, &size), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
        EXPECT_EQ(size, 0);
        EXPECT_STREQ(buffer, "keep");

        PRINTERDB_RECORD record;
        memset(&record, 0x5A, sizeof(record));
        // A capacity of 1 asks for a copy; 0 would be a count query.
        LONG count = 1;
        SetLastError(0xDEAD);
        EXPECT_FALSE(EnumPrinterDB(&record, &count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(record.Version, 0x5A5A5A5Au);
    }
}

TEST_F(Enumeration, RecordsHoldTheRawValues)
{
    std::string longName(100, 'L');
    // With its NUL this value takes 260 bytes, up to index 259 of the field.
    std::string longest(259, 'M');
    // The models cover missing keys, empty values, long values, and a section with quotes, spaces
    // around key and value, and a key in lower case. The quotes and outer spaces are expected to
    // be gone from the records.
    WriteDatabase("[Full]\nLoadDLL=f.dll\nResDLL=fr.dll\nVersion=1.1.2.0\n"
                  "[NoLoad]\nResDLL=nr.dll\nVersion=1.0.0.0\n"
                  "[Empty]\nLoadDLL=\nResDLL=\n"
                  "[Long]\nLoadDLL=" + longName + "\nResDLL=" + longest + "\n"
                  "[Quoted]\nLoadDLL=\"q.dll\"\n  ResDLL  =   qr.dll   \nversion=4.3.2.1\n");
    std::vector<PRINTERDB_RECORD> records = ReadRecords();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_STREQ(records[0].LoadDLL, "f.dll");
    EXPECT_STREQ(records[1].ModelName, "NoLoad") << "a model without LoadDLL is still listed";
    EXPECT_STREQ(records[1].LoadDLL, "");
    EXPECT_STREQ(records[1].ResDLL, "nr.dll");
    EXPECT_STREQ(records[2].LoadDLL, "");
    // Without a Version line the packed version is 0.
    EXPECT_EQ(records[2].Version, 0u);
    EXPECT_EQ(records[3].LoadDLL, longName) << "a 100-character file name is kept whole";
    EXPECT_EQ(records[3].ResDLL, longest);
    EXPECT_STREQ(records[4].LoadDLL, "q.dll");
    EXPECT_STREQ(records[4].ResDLL, "qr.dll");
    EXPECT_EQ(records[4].Version, 0x04030201u) << "keys match ignoring case";
    EXPECT_EQ(ListModels().text, "Full,NoLoad,Empty,Long,Quoted");
}

// Each run of digits is a number and whatever stands between runs separates them. Each number
// shifts the result left by 8 bits and adds its own low byte.
TEST_F(Enumeration, VersionText)
{
    // With five numbers the first is shifted out: "1.2.3.4.5" gives 0x02030405. Of 300 the low
    // byte 0x2C is kept, and 256 becomes 0. 4294967297 is 2^32 + 1, so its low byte is 1; the
    // twenty nines end in the byte 0xFF.
    struct { const char *text; DWORD packed; } cases[] = {
        {"1.1.2.0", 0x01010200}, {"3.5", 0x00000305},     {"1.2.3.4.5", 0x02030405},
        {"300", 0x0000002C},     {"x2", 0x00000002},      {"no digits", 0},
        {"1.1.2", 0x00010102},   {"1, 1, 2, 0", 0x01010200}, {"255.256.257.0", 0xFF000100},
        {"4294967297.1", 0x0101}, {"99999999999999999999", 0xFF},
        {"v1-2_3 4.", 0x01020304},
    };
    std::string file;
    // One section per case, in table order, so record i belongs to cases[i].
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        file += "[M" + std::to_string(i) + "]\nVersion=" + cases[i].text + "\n";
    WriteDatabase(file);
    std::vector<PRINTERDB_RECORD> records = ReadRecords();
    ASSERT_EQ(records.size(), sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].Version, cases[i].packed) << "\"" << cases[i].text << "\"";
}

TEST_F(Enumeration, LongSectionNames)
{
    // A record holds 31 characters of a name and a NUL. The three names fit exactly, exceed that
    // by one, and exceed it by nine.
    std::string name31(31, 'a'), name32(31, 'b'), name40(40, 'c');
    // The 32nd character is a capital, so it would stand out if it were kept.
    name32 += 'B';
    WriteDatabase("[" + name31 + "]\nLoadDLL=31.dll\n" + "[" + name32 + "]\nLoadDLL=32.dll\n" + "[" +
                  name40 + "]\nLoadDLL=40.dll\n[After]\nLoadDLL=after.dll\n");
    std::vector<PRINTERDB_RECORD> records = ReadRecords();
    ASSERT_EQ(records.size(), 4u) << "a long name is one model, and the ones after it still count";
    EXPECT_EQ(records[0].ModelName, name31);
    EXPECT_EQ(records[1].ModelName, name32.substr(0, 31));
    EXPECT_STREQ(records[1].LoadDLL, "32.dll") << "the keys are read with the whole name";
    EXPECT_EQ(records[2].ModelName, name40.substr(0, 31));
    EXPECT_STREQ(records[2].LoadDLL, "40.dll");
    EXPECT_STREQ(records[3].ModelName, "After");
    EXPECT_STREQ(records[3].LoadDLL, "after.dll");
    // The list shows the same shortened names as the records.
    EXPECT_EQ(ListModels().text, name31 + "," + name32.substr(0, 31) + "," + name40.substr(0, 31) + ",After");
}

TEST_F(Enumeration, CommasSplitSectionNames)
{
    // Names are joined with commas and split at them again, so [X,Y] counts as X and Y. X has no
    // section of its own and gets an empty LoadDLL; Y finds the one in [Y]. An empty part between
    // commas counts as a model, but the empty part after a last comma does not: "[A,]" is just A,
    // and its keys come from [A], hence a.dll and not comma.dll.
    struct { const char *file; const char *models; std::vector<std::string> loads; } cases[] = {
        {"[X,Y]\n[Y]\nLoadDLL=y.dll\n", "X,Y,Y", {"", "y.dll", "y.dll"}},
        {"[A,,B]\n[B]\nLoadDLL=b.dll\n", "A,,B,B", {"", "", "b.dll", "b.dll"}},
        // A name that ends in a comma no longer ends the walk.
        {"[A,]\nLoadDLL=comma.dll\n[A]\nLoadDLL=a.dll\n[B]\nLoadDLL=b.dll\n", "A,A,B",
         {"a.dll", "a.dll", "b.dll"}},
        {"[,]\n[C]\nLoadDLL=c.dll\n", ",C", {"", "c.dll"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        WriteDatabase(c.file);
        ModelList list = ListModels();
        EXPECT_EQ(list.text, c.models);
        // The count covers the parts after splitting, empty ones included, not the sections in the
        // file.
        EXPECT_EQ(list.result, c.loads.size());
        std::vector<PRINTERDB_RECORD> records = ReadRecords();
        ASSERT_EQ(records.size(), c.loads.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].LoadDLL, c.loads[i]) << "record " << i;
    }
}

TEST_F(Enumeration, ListsBeyondTheFirstBlock)
{
    // Some 4 KB of section names: twice the first block.
    std::string file, expected;
    for (int i = 0; i < 400; ++i) {
        // Counting from 1000 keeps each name at ten characters: 400 names, 399 commas and the NUL
        // make 4400 bytes.
        std::string name = "Model-" + std::to_string(1000 + i);
        file += "[" + name + "]\nLoadDLL=m" + std::to_string(i) + ".dll\n";
        expected += (i ? "," : "") + name;
    }
    WriteDatabase(file);
    ModelList list = ListModels();
    EXPECT_EQ(list.result, 400u);
    EXPECT_EQ(list.size, static_cast<LONG>(expected.size() + 1));
    EXPECT_EQ(list.text, expected);
    std::vector<PRINTERDB_RECORD> records = ReadRecords();
    ASSERT_EQ(records.size(), 400u);
    // The last record shows that names beyond the first block are complete and still find their
    // own keys.
    EXPECT_STREQ(records[399].ModelName, "Model-1399");
    EXPECT_STREQ(records[399].LoadDLL, "m399.dll");
}

// The second list must hold D alone: nothing of the first database may survive the rewrite.
TEST_F(Enumeration, RewrittenDatabaseIsReadAgain)
{
    WriteDatabase(ThreeModels);
    EXPECT_EQ(ListModels().text, "A,B,C");
    WriteDatabase("[D]\nLoadDLL=d.dll\n");
    EXPECT_EQ(ListModels().text, "D");
}

TEST_F(Enumeration, EachCallReadsWhatItReturns)
{
    // 300 models of 27-byte names: a list of 8,400 bytes, past the first
    // block of 2 KB, read once (its block sized from the file). The counting
    // walk reads no keys, EnumPrinterModel none at all, and EnumPrinterDB
    // the three keys of each model once, in the filling walk of a call that
    // copies the records out. EnumPrinterModel takes no block for records.
    const int models = 300;
    std::string text;
    for (int i = 0; i < models; ++i) {
        char name[40];
        snprintf(name, sizeof(name), "Model-with-a-name-of-%06d", i);
        text += std::string("[") + name + "]\nLoadDLL=a.dll\nResDLL=ar.dll\nVersion=1.0\n";
    }
    WriteDatabase(text);
    std::vector<PRINTERDB_RECORD> records(models);
    std::vector<char> list(models * 28 + 1);
    struct Case {
        const char *what;
        std::function<bool()> call;
        int keyReads;
        int blocks; // global blocks taken: the list's, and EnumPrinterDB's records
    } cases[] = {
        {"EnumPrinterModel, size query", [&] { LONG size = 0; return EnumPrinterModel(NULL, &size) == models; }, 0, 1},
        {"EnumPrinterModel, fill",
         [&] { LONG size = static_cast<LONG>(list.size()); return EnumPrinterModel(list.data(), &size) == models; }, 0, 1},
        {"EnumPrinterDB, count query", [&] { LONG count = 0; return EnumPrinterDB(NULL, &count) && count == models; },
         0, 2},
        {"EnumPrinterDB, too few records",
         [&] { LONG count = models - 1; return !EnumPrinterDB(records.data(), &count) && count == models; }, 0, 2},
        {"EnumPrinterDB, copy",
         [&] { LONG count = models; return EnumPrinterDB(records.data(), &count) && count == models; }, 3 * models, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailCallAt("GlobalAlloc", 0, false); // the call log only
        ASSERT_TRUE(c.call());
        int listReads = 0, keyReads = 0, blocks = 0;
        std::map<std::string, int> perModel;
        for (const PlatformCall &call : PlatformCalls()) {
            blocks += call.function == "GlobalAlloc";
            if (call.function != "GetPrivateProfileStringA")
                continue;
            if (call.subject.empty()) {
                ++listReads;
            } else {
                ++keyReads;
                ++perModel[call.subject + "|" + call.detail];
            }
        }
        EXPECT_EQ(listReads, 1);
        EXPECT_EQ(keyReads, c.keyReads);
        EXPECT_EQ(blocks, c.blocks);
        for (const auto &read : perModel)
            EXPECT_EQ(read.second, 1) << read.first << " read more than once";
    }
}

} // namespace
