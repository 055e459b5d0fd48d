// The two model lookups: GetPrinterDB's record and GetResDLLName's buffers,
// every failure, the size queries, and what is written or left alone.
#include "support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs GetPrinterDB and GetResDLLName against a database and module files written afresh before a
// test body runs. A test picks a section of that database by model name, presets buffers with '#'
// and the last-error code with 0xDEAD, makes the call, and compares result, error code and memory.
// The preset values are what make an untouched byte or an unset error code visible. Calls to
// GetResDLLName go through ResDLLName, which returns the result with its error code. The last test
// replaces the database and files with its own and changes them in the middle of a call.
class Lookup : public TreeTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the lines below write through its helpers into the
        // places that InSystem and InTree name.
        TreeTest::SetUp();
        WriteDatabase(kModels);
        WriteModule(InSystem("QTMAIN.DLL"), Versioned(1, 1, 2, 0));
        WriteModule(InSystem("QTRES.DLL"), Versioned(1, 1, 2, 0));
        WriteModule(InTree("qt\\QTOLD.DLL"), Versioned(1, 1, 2, 0));
        WriteModule(InSystem("QTPLAIN.DLL"), Unversioned());
    }

    static const char kModels[];
};

const char Lookup::kModels[] =
    "[Good]\nLoadDLL=QTMAIN.DLL\nResDLL=QTRES.DLL\nVersion=1.1.2.0\n"
    "[Old]\nLoadDLL=QTOLD.DLL\nResDLL=QTRES.DLL\nVersion=1.2.0.0\n"
    "[Plain]\nLoadDLL=QTMAIN.DLL\nResDLL=QTPLAIN.DLL\nVersion=1.1.2.0\n"
    "[NoMain]\nLoadDLL=QTNONE.DLL\nResDLL=QTRES.DLL\nVersion=1.0\n"
    "[NoRes]\nLoadDLL=QTMAIN.DLL\nResDLL=QTNONE.DLL\nVersion=1.0\n"
    "[LacksLoad]\nResDLL=QTRES.DLL\nVersion=1.0\n"
    "[EmptyLoad]\nLoadDLL=\nResDLL=QTRES.DLL\nVersion=1.0\n"
    "[LacksRes]\nLoadDLL=QTMAIN.DLL\nVersion=1.0\n"
    "[LacksVersion]\nLoadDLL=QTMAIN.DLL\nResDLL=QTRES.DLL\n"
    "[EmptyVersion]\nLoadDLL=QTMAIN.DLL\nResDLL=QTRES.DLL\nVersion=\n";

// ---- GetPrinterDB ----

TEST_F(Lookup, PrinterDBRecords)
{
    const std::string main = InSystem("QTMAIN.DLL"), res = InSystem("QTRES.DLL");
    struct {
        const char *model;
        DWORD error;
        DWORD version;
        std::string load, res;
    } cases[] = {
        {"Good", 0, 0x01010200, main, res},
        {"Plain", 0, 0x01010200, main, InSystem("QTPLAIN.DLL")}, // no version needed of it
        {"Old", ERROR_INVALID_DLL, 0x01020000, InTree("qt\\QTOLD.DLL"), "QTRES.DLL"},
        {"NoMain", ERROR_DLL_NOT_FOUND, 0x0100, "", "QTRES.DLL"},
        {"NoRes", ERROR_DLL_NOT_FOUND, 0x0100, main, ""},
        {"Missing", ERROR_DLL_NOT_FOUND, 0, "", ""},
        {"LacksLoad", ERROR_DLL_NOT_FOUND, 0, "", ""},
        {"EmptyLoad", ERROR_DLL_NOT_FOUND, 0, "", ""},
        {"LacksRes", ERROR_DLL_NOT_FOUND, 0, "QTMAIN.DLL", ""},
        {"LacksVersion", ERROR_DLL_NOT_FOUND, 0, "QTMAIN.DLL", "QTRES.DLL"},
        {"EmptyVersion", ERROR_DLL_NOT_FOUND, 0, "QTMAIN.DLL", "QTRES.DLL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        RECORD_LOOKUP lookup = LookUpRecord(c.model, '#');
        const PRINTERDB_RECORD &record = lookup.record;
        EXPECT_EQ(lookup.error, c.error);
        EXPECT_EQ(lookup.ok, c.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(record.Version, c.version);
        EXPECT_EQ(std::string(record.ModelName, sizeof(record.ModelName)), std::string(32, '\0'));
        EXPECT_EQ(std::string(record.LoadDLL), c.load);
        EXPECT_EQ(std::string(record.ResDLL), c.res);
        ExpectNothingLeft(c.model);
    }
}

TEST_F(Lookup, PrinterDBArguments)
{
    for (const char *model : {static_cast<const char *>(NULL), ""}) {
        SCOPED_TRACE(model ? "empty model" : "null model");
        RECORD_LOOKUP lookup = LookUpRecord(model, '#');
        const PRINTERDB_RECORD &record = lookup.record;
        EXPECT_FALSE(lookup.ok);
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_INVALID_ADDRESS));
        PRINTERDB_RECORD untouched;
        memset(&untouched, '#', sizeof(untouched));
        EXPECT_EQ(memcmp(&record, &untouched, sizeof(record)), 0) << "the record is left alone";
        ExpectNothingLeft(model ? "empty model" : "null model");
    }
    SetLastError(0xDEAD);
    EXPECT_FALSE(GetPrinterDB("Good", NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
    ExpectNothingLeft("null record");
}

// ---- GetResDLLName ----

// A caller's buffer with guard bytes after its size, all '#' to begin with.
struct Buffer {
    std::vector<char> bytes;
    // The 16 extra bytes are real memory that the tests never count in the size they pass, so a
    // small overrun changes a '#' instead of damaging the heap.
    explicit Buffer(size_t size) : bytes(size + 16, '#') {}
    char *data() { return bytes.data(); }
    // Needs a NUL written by the call, because the '#' fill has none. Where nothing should be
    // written, use untouchedFrom instead.
    std::string text() const { return std::string(bytes.data()); }
    // The bytes from offset on are all still '#'.
    bool untouchedFrom(size_t offset) const
    {
        // Runs to the end of the vector, guard bytes included. With an offset just past the NUL it
        // therefore checks both the unused part of the buffer and the guard.
        for (size_t i = offset; i < bytes.size(); ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
};

struct Call {
    BOOL ok;
    DWORD error;
};

Call ResDLLName(const char *model, char *loadPath, LONG *loadSize, char *resPath, LONG *resSize)
{
    SetLastError(0xDEAD);
    Call call;
    call.ok = GetResDLLName(model, loadPath, loadSize, resPath, resSize);
    // Taken before ExpectNothingLeft, whose own work could otherwise replace the code that the
    // test wants to see.
    call.error = GetLastError();
    ExpectNothingLeft(model ? model : "(null)");
    return call;
}

TEST_F(Lookup, ResDLLNameSizeQueries)
{
    // The sizes count the terminating NUL, hence the + 1.
    const LONG mainNeeded = static_cast<LONG>(InSystem("QTMAIN.DLL").size() + 1);
    const LONG resNeeded = static_cast<LONG>(InSystem("QTRES.DLL").size() + 1);
    // A null buffer, or a size of 0, asks for the size; whatever the size was.
    struct { const char *what; bool buffers; LONG size; } cases[] = {
        {"buffers, sizes 0", true, 0}, {"no buffers, sizes 0", false, 0},
        {"no buffers, sizes 5", false, 5}, {"no buffers, negative sizes", false, -7},
        {"no buffers, large sizes", false, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Buffer load(64), res(64);
        LONG loadSize = c.size, resSize = c.size;
        Call call = ResDLLName("Good", c.buffers ? load.data() : NULL, &loadSize,
                               c.buffers ? res.data() : NULL, &resSize);
        EXPECT_TRUE(call.ok);
        EXPECT_EQ(call.error, 0u);
        EXPECT_EQ(loadSize, mainNeeded);
        EXPECT_EQ(resSize, resNeeded);
        EXPECT_TRUE(load.untouchedFrom(0) && res.untouchedFrom(0));
    }

    // No size pointers: nothing is written; the call tells only whether both
    // modules are found and the main module is new enough.
    struct { const char *model; DWORD error; } checks[] = {
        {"Good", 0}, {"Plain", 0}, {"Old", ERROR_INVALID_DLL}, {"NoRes", ERROR_DLL_NOT_FOUND},
    };
    for (const auto &c : checks) {
        SCOPED_TRACE(c.model);
        Buffer load(260), res(260);
        Call call = ResDLLName(c.model, load.data(), NULL, res.data(), NULL);
        EXPECT_EQ(call.ok, c.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(call.error, c.error);
        EXPECT_TRUE(load.untouchedFrom(0) && res.untouchedFrom(0));
    }
}

TEST_F(Lookup, ResDLLNameFillsBuffers)
{
    const std::string main = InSystem("QTMAIN.DLL"), res = InSystem("QTRES.DLL");
    // Exactly the size needed, and more: the path and its NUL are written,
    // nothing after them, and the size needed comes back.
    for (LONG extra : {0, 1, 100}) {
        SCOPED_TRACE("extra " + std::to_string(extra));
        Buffer load(main.size() + 1 + extra), resBuffer(res.size() + 1 + extra);
        LONG loadSize = static_cast<LONG>(main.size() + 1 + extra);
        LONG resSize = static_cast<LONG>(res.size() + 1 + extra);
        Call call = ResDLLName("Good", load.data(), &loadSize, resBuffer.data(), &resSize);
        EXPECT_TRUE(call.ok);
        EXPECT_EQ(call.error, 0u);
        EXPECT_EQ(load.text(), main);
        EXPECT_EQ(resBuffer.text(), res);
        // With extra 0 this looks at the 16 guard bytes alone; with extra 100 it also shows that
        // the rest of the buffer is not padded, as strncpy would do.
        EXPECT_TRUE(load.untouchedFrom(main.size() + 1));
        EXPECT_TRUE(resBuffer.untouchedFrom(res.size() + 1));
        EXPECT_EQ(loadSize, static_cast<LONG>(main.size() + 1));
        EXPECT_EQ(resSize, static_cast<LONG>(res.size() + 1));
    }

    // One buffer filled, the other size asked for or not wanted at all.
    Buffer load(260), resBuffer(260);
    // Size 0 turns the resource half into a size query even though its buffer is not null, while
    // the main half is filled in the same call.
    LONG loadSize = 260, resSize = 0;
    Call call = ResDLLName("Good", load.data(), &loadSize, resBuffer.data(), &resSize);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(load.text(), main);
    EXPECT_EQ(resSize, static_cast<LONG>(res.size() + 1));
    EXPECT_TRUE(resBuffer.untouchedFrom(0));
    Buffer onlyRes(260);
    // The call before left the needed size in resSize, so it is set again to match the new buffer.
    resSize = 260;
    call = ResDLLName("Good", NULL, NULL, onlyRes.data(), &resSize);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(onlyRes.text(), res);
}

TEST_F(Lookup, ResDLLNameBuffersTooSmall)
{
    const std::string main = InSystem("QTMAIN.DLL"), res = InSystem("QTRES.DLL");
    const LONG mainNeeded = static_cast<LONG>(main.size() + 1);
    // The main module's buffer too small: its size is not written and the
    // resource module is not looked at (NoRes would fail on it otherwise).
    for (const char *model : {"Good", "NoRes"}) {
        SCOPED_TRACE(model);
        // One less than needed has room for the path but not its NUL. The negative sizes count as
        // too small here because a buffer is given; with a null buffer, ResDLLNameSizeQueries
        // expects -7 to be taken as a query.
        for (LONG size : {LONG{mainNeeded - 1}, LONG{1}, LONG{-1}, LONG{-100000}}) {
            SCOPED_TRACE("size " + std::to_string(size));
            Buffer load(260), resBuffer(260);
            LONG loadSize = size, resSize = 260;
            Call call = ResDLLName(model, load.data(), &loadSize, resBuffer.data(), &resSize);
            EXPECT_FALSE(call.ok);
            EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(loadSize, size);
            EXPECT_EQ(resSize, 260);
            EXPECT_TRUE(load.untouchedFrom(0) && resBuffer.untouchedFrom(0));
        }
    }
    // The resource module's buffer too small: the main module's path is in.
    for (LONG size : {static_cast<LONG>(res.size()), LONG{-1}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Buffer load(260), resBuffer(260);
        LONG loadSize = 260, resSize = size;
        Call call = ResDLLName("Good", load.data(), &loadSize, resBuffer.data(), &resSize);
        EXPECT_FALSE(call.ok);
        EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(load.text(), main);
        EXPECT_EQ(loadSize, mainNeeded);
        EXPECT_EQ(resSize, size);
        EXPECT_TRUE(resBuffer.untouchedFrom(0));
    }
}

TEST_F(Lookup, ResDLLNameFailures)
{
    // Failures while the main module is resolved leave every buffer and size alone.
    struct { const char *model; DWORD error; } cases[] = {
        {NULL, ERROR_INVALID_ADDRESS}, {"", ERROR_INVALID_ADDRESS},
        {"Missing", ERROR_DLL_NOT_FOUND}, {"LacksRes", ERROR_DLL_NOT_FOUND},
        {"LacksVersion", ERROR_DLL_NOT_FOUND}, {"NoMain", ERROR_DLL_NOT_FOUND},
        {"Old", ERROR_INVALID_DLL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model ? c.model : "(null)");
        for (bool query : {false, true}) {
            SCOPED_TRACE(query ? "size query" : "buffers");
            Buffer load(260), res(260);
            // Size 0 makes both halves size queries although buffers are passed. A failed query
            // must leave the 0 there, so a caller cannot take it for a needed size.
            LONG loadSize = query ? 0 : 260, resSize = query ? 0 : 260;
            Call call = ResDLLName(c.model, load.data(), &loadSize, res.data(), &resSize);
            EXPECT_FALSE(call.ok);
            EXPECT_EQ(call.error, c.error);
            EXPECT_EQ(loadSize, query ? 0 : 260);
            EXPECT_EQ(resSize, query ? 0 : 260);
            EXPECT_TRUE(load.untouchedFrom(0) && res.untouchedFrom(0));
        }
    }

    // The resource module missing: the main module's buffer is filled by then.
    Buffer load(260), res(260);
    LONG loadSize = 260, resSize = 260;
    Call call = ResDLLName("NoRes", load.data(), &loadSize, res.data(), &resSize);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
    EXPECT_EQ(load.text(), InSystem("QTMAIN.DLL"));
    EXPECT_EQ(loadSize, static_cast<LONG>(InSystem("QTMAIN.DLL").size() + 1));
    EXPECT_EQ(resSize, 260);
    EXPECT_TRUE(res.untouchedFrom(0));
}

TEST_F(Lookup, InstalledFilesChangeBetweenTwoCalls)
{
    // A size query, then a change to the installed files, then a fill with
    // buffers of the sizes the query gave: the fill sees the files as they
    // are when it runs. Within one call both modules come from one search,
    // so no change can fall between a size and a path: the action armed for
    // a second search of the fill never runs.
    const std::string sysMain = InSystem("QTSHIFT.DLL"), sysRes = InSystem("QTSHRES.DLL");
    // The longer paths are one character longer than the tree paths before.
    const std::string treeMain = InTree("qa\\QTSHIFT.DLL"), longerMain = InTree("qab\\QTSHIFT.DLL");
    const std::string treeRes = InTree("qa\\QTSHRES.DLL"), longerRes = InTree("qab\\QTSHRES.DLL");
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, MODULE_REQUEST>> installed;
        std::function<void()> change;
        DWORD error;
        std::string main, res;         // the buffers' texts afterwards ("" untouched)
        std::string mainSize, resSize; // the paths whose sizes are written ("" the size is left)
    };
    const MODULE_REQUEST v1120 = Versioned(1, 1, 2, 0), v1200 = Versioned(1, 2, 0, 0);
    Case cases[] = {
        {"the main module becomes too old",
         {{sysMain, v1120}, {sysRes, v1120}},
         [&] { WriteModule(treeMain, Versioned(1, 256, 0, 0)); },
         ERROR_INVALID_DLL, "", "", "", ""},
        {"the main module's newest copy moves to a longer path",
         {{treeMain, v1120}, {sysRes, v1120}}, [&] { WriteModule(longerMain, v1200); },
         ERROR_INSUFFICIENT_BUFFER, "", "", "", ""},
        {"the main module's newest copy moves to a shorter path",
         {{longerMain, v1120}, {sysRes, v1120}}, [&] { WriteModule(sysMain, v1200); },
         0, sysMain, sysRes, sysMain, sysRes},
        {"the resource module is no longer found",
         {{sysMain, v1120}, {treeRes, v1120}},
         [] { SetFault("GetPrinterDriverDirectoryA", FAULT_FAIL); },
         ERROR_DLL_NOT_FOUND, sysMain, "", sysMain, ""},
        {"the resource module's newest copy moves to a longer path",
         {{sysMain, v1120}, {treeRes, v1120}}, [&] { WriteModule(longerRes, v1200); },
         ERROR_INSUFFICIENT_BUFFER, sysMain, "", sysMain, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        ResetFaults();
        WriteDatabase("[Shift]\nLoadDLL=QTSHIFT.DLL\nResDLL=QTSHRES.DLL\nVersion=1.1.2.0\n");
        for (const auto &file : c.installed)
            WriteModule(file.first, file.second);
        LONG loadSize = 0, resSize = 0;
        ASSERT_TRUE(ResDLLName("Shift", NULL, &loadSize, NULL, &resSize).ok);
        const LONG loadGiven = loadSize, resGiven = resSize;
        Buffer load(loadGiven), res(resGiven);
        c.change();
        bool secondSearch = false;
        BeforeSystemDirectoryCall(2, [&] { secondSearch = true; });
        Call call = ResDLLName("Shift", load.data(), &loadSize, res.data(), &resSize);
        BeforeSystemDirectoryCall(0, nullptr);
        EXPECT_FALSE(secondSearch) << "a second search within the call";
        EXPECT_EQ(call.error, c.error);
        EXPECT_EQ(call.ok, c.error == 0 ? TRUE : FALSE);
        if (c.main.empty())
            EXPECT_TRUE(load.untouchedFrom(0));
        else
            EXPECT_EQ(load.text(), c.main);
        if (c.res.empty())
            EXPECT_TRUE(res.untouchedFrom(0));
        else
            EXPECT_EQ(res.text(), c.res);
        EXPECT_TRUE(load.untouchedFrom(loadGiven) && res.untouchedFrom(resGiven)) << ": written past the buffer";
        EXPECT_EQ(loadSize, c.mainSize.empty() ? loadGiven : static_cast<LONG>(c.mainSize.size() + 1));
        EXPECT_EQ(resSize, c.resSize.empty() ? resGiven : static_cast<LONG>(c.resSize.size() + 1));
    }
}

} // namespace
