// The quvdb tool's reading of what the exports and the platform give it: the
// joined model names while the database changes between the size query and
// the copy, the file version out of a version block that may be damaged, and
// the version and spooler functions it binds itself.
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quvdb.h"

namespace {

// ---- the joined names ----

// The database as one call of EnumPrinterModel finds it; count 0: no
// database.
struct STATE {
    DWORD count;
    const char *text;
};

std::vector<STATE> g_states; // one for each call, the last one repeated
size_t g_calls;

// EnumPrinterModel as its documentation has it, over the states in turn.
DWORD WINAPI ChangingEnumPrinterModel(LPSTR list, LONG *size)
{
    const STATE &s = g_states[g_calls < g_states.size() ? g_calls : g_states.size() - 1];
    ++g_calls;
    LONG needed = static_cast<LONG>(strlen(s.text) + 1);
    if (s.count == 0) {
        *size = 0;
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    if (list == NULL || *size == 0) {
        *size = needed;
        SetLastError(ERROR_SUCCESS);
        return s.count;
    }
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(list, s.text, needed);
    *size = needed;
    SetLastError(ERROR_SUCCESS);
    return s.count;
}

TEST(ToolReading, ModelNamesComeWithTheCountOfTheirOwnCall)
{
    const std::vector<STATE> growing = {{1, "A"},        {2, "A,B"},         {3, "A,B,C"},
                                        {4, "A,B,C,D"},  {5, "A,B,C,D,E"},   {6, "A,B,C,D,E,F"},
                                        {7, "A,B,C,D,E,F,G"}, {8, "A,B,C,D,E,F,G,H"},
                                        {9, "A,B,C,D,E,F,G,H,I"}, {10, "A,B,C,D,E,F,G,H,I,J"},
                                        {11, "A,B,C,D,E,F,G,H,I,J,K"}};
    struct {
        const char *what;
        std::vector<STATE> states;
        DWORD count;
        std::string text;
        DWORD error;
        size_t calls;
    } cases[] = {
        {"unchanged", {{2, "A,B"}}, 2, "A,B", 0, 2},
        {"fewer models at the copy, in the space asked for", {{3, "A,B,C"}, {1, "A"}}, 1, "A", 0, 2},
        {"more models at the copy: asked again", {{2, "A,B"}, {3, "A,B,CC"}}, 3, "A,B,CC", 0, 4},
        {"more, then fewer", {{1, "A"}, {3, "A,B,C"}, {3, "A,B,C"}, {2, "A,B"}}, 2, "A,B", 0, 4},
        {"no database", {{0, ""}}, 0, "", ERROR_OUTOFMEMORY, 1},
        {"the database gone at the copy", {{2, "A,B"}, {0, ""}}, 0, "", ERROR_OUTOFMEMORY, 2},
        {"growing at every call", growing, 0, "", ERROR_INSUFFICIENT_BUFFER,
         2 * static_cast<size_t>(kEnumerationTries)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_states = c.states;
        g_calls = 0;
        std::string text = "#poison";
        DWORD error = 0xDEAD;
        DWORD count = ReadModelNames(ChangingEnumPrinterModel, &text, &error);
        EXPECT_EQ(count, c.count);
        if (c.count != 0) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(g_calls, c.calls);
    }
}

// ---- the file version out of a version block ----

TEST(ToolReading, FileVersionIsCopiedFromInsideTheBlockOnly)
{
    // The block is the middle of a larger buffer, so that a pointer on
    // either side of it still points at memory of the test.
    const size_t before = 64, size = 128, words = 16; // signature, struct version, MS, LS
    struct {
        const char *what;
        long offset; // of the fixed part from the block's start
        size_t size; // of the block
        bool copied;
    } cases[] = {
        {"at the start", 0, size, true},
        {"at an odd offset", 1, size, true},
        {"the two words end at the block's end", long(size - words), size, true},
        {"the last word one byte past the end", long(size - words + 1), size, false},
        {"after the block", long(size), size, false},
        {"one byte before the block", -1, size, false},
        {"far before the block", -long(before), size, false},
        {"a block smaller than the two words", 0, words - 1, false},
    };
    std::vector<unsigned char> buffer(before + size + 2 * sizeof(VS_FIXEDFILEINFO), 0xEE);
    unsigned char *block = buffer.data() + before;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char *fixed = block + c.offset;
        const DWORD ms = 0x00010002, ls = 0x00030004;
        memcpy(fixed + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), &ms, sizeof(ms));
        memcpy(fixed + offsetof(VS_FIXEDFILEINFO, dwFileVersionLS), &ls, sizeof(ls));
        DWORD gotMS = 0xDEADBEEF, gotLS = 0xDEADBEEF;
        EXPECT_EQ(CopyFileVersion(block, c.size, fixed, &gotMS, &gotLS), c.copied);
        EXPECT_EQ(gotMS, c.copied ? ms : 0xDEADBEEF);
        EXPECT_EQ(gotLS, c.copied ? ls : 0xDEADBEEF);
    }
    DWORD gotMS = 0xDEADBEEF, gotLS = 0xDEADBEEF;
    EXPECT_FALSE(CopyFileVersion(block, size, NULL, &gotMS, &gotLS));
    EXPECT_EQ(gotMS, 0xDEADBEEF);
}

class ToolFileVersion : public TreeTest {};

// Through the platform's own functions: a module's version, and none when
// the query points outside the block (the stand-in can make it; Windows'
// import patching reaches the library's calls only, not the tool's).
TEST_F(ToolFileVersion, ReadsTheModuleOrNothing)
{
    const std::string path = WriteModule(InSystem("QTV.DLL"), Versioned(1, 256, 3, 4));
    DWORD ms = 0xDEADBEEF, ls = 0xDEADBEEF;
    ASSERT_TRUE(ReadFileVersion(path, &ms, &ls));
    EXPECT_EQ(ms, 0x00010100u);
    EXPECT_EQ(ls, 0x00030004u);
    const std::string bare = WriteModule(InSystem("QTN.DLL"), Unversioned());
    EXPECT_FALSE(ReadFileVersion(bare, &ms, &ls));
    // As the lookups take it: a copy whose version data lies far past its
    // image has no version resource (the platform's functions, given it,
    // would end the process under Wine).
    ModuleLayout layout;
    std::vector<unsigned char> damaged = MakeModule(Versioned(1, 2, 0, 0), &layout);
    Put32(damaged, layout.versionDataEntry, 0x7FFFF000);
    EXPECT_EQ(ReadVersionState(WriteTreeFile(InSystem("QTD.DLL"), damaged), &ms, &ls), VERSION_NONE);
#ifdef _WIN32
    GTEST_SKIP() << "a query outside the block is made by the stand-in only";
#else
    SetFault("VerQueryValueA", FAULT_OUTSIDE);
    ms = ls = 0xDEADBEEF;
    EXPECT_FALSE(ReadFileVersion(path, &ms, &ls));
    EXPECT_EQ(ms, 0xDEADBEEF);
#endif
}

// ---- the bound version and spooler functions ----

// The tool takes the version and spooler functions as the library does,
// bound from the system directory on first use: while a module or one of
// its functions cannot be had, the tool reads as when the platform function
// fails, holding no reference, and the next call binds it once it can be
// had. Binding is once per process, so each row runs in a fresh child (a
// death test's), which exits with 0 when the row holds. On the host only:
// the Windows suite's hooks reach the library's loads, not the tool's.
#ifndef _WIN32
struct TOOL_READING {
    VERSION_STATE state;
    DWORD ms, ls;
    std::string drivers;
    bool operator==(const TOOL_READING &other) const
    {
        return state == other.state && ms == other.ms && ls == other.ls && drivers == other.drivers;
    }
    std::string text() const
    {
        return "state " + std::to_string(state) + " version " + std::to_string(ms) + "." + std::to_string(ls) +
               " drivers \"" + drivers + "\"";
    }
};

TOOL_READING ReadAsTool(const std::string &path)
{
    TOOL_READING reading;
    reading.ms = reading.ls = 0xDEADBEEF;
    reading.state = ReadVersionState(path, &reading.ms, &reading.ls);
    reading.drivers = DriverFolder();
    return reading;
}

struct BINDING_ROW {
    const char *what;
    const char *unavailable; // module or function the loader does not give
    const char *failing;     // the platform function whose failure it equals
};

void RunBindingRow(const BINDING_ROW &c)
{
    int failures = 0;
    auto check = [&failures](bool holds, const std::string &what) {
        if (!holds) {
            fprintf(stderr, "%s\n", what.c_str());
            ++failures;
        }
    };
    SetUpTree();
    ResetFaults();
    const std::string path = WriteModule(InSystem("QTBOUND.DLL"), Versioned(1, 2, 3, 4));
    FailBinding(c.unavailable);
    const TOOL_READING unbound = ReadAsTool(path);
    check(ModuleReferencesHeld() == 1, "module references held: " + std::to_string(ModuleReferencesHeld()));
    ResetFaults();
    SetFault(c.failing, FAULT_FAIL);
    const TOOL_READING failed = ReadAsTool(path);
    check(unbound == failed, "unavailable: " + unbound.text() + ", the function failing: " + failed.text());
    check(ModuleReferencesHeld() == 2, "module references held once bound: " +
                                           std::to_string(ModuleReferencesHeld()));
    ResetFaults();
    const TOOL_READING bound = ReadAsTool(path);
    check(bound.state == VERSION_READ && bound.ms == 0x00010002 && bound.ls == 0x00030004 &&
              lstrcmpiA(bound.drivers.c_str(), DriverDirectory().c_str()) == 0,
          "bound: " + bound.text());
    TearDownTree();
    fflush(stderr);
    exit(failures == 0 ? 0 : 1);
}
#endif

TEST(ToolBinding, UnavailableModuleOrFunction)
{
#ifdef _WIN32
    GTEST_SKIP() << "the suite's hooks reach the library's loads only; the planting test runs the tool";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BINDING_ROW rows[] = {
        {"VERSION.dll cannot be loaded", "VERSION.dll", "GetFileVersionInfoSizeA"},
        {"VERSION.dll has no GetFileVersionInfoA", "GetFileVersionInfoA", "GetFileVersionInfoSizeA"},
        {"VERSION.dll has no VerQueryValueA", "VerQueryValueA", "GetFileVersionInfoSizeA"},
        {"WINSPOOL.DRV cannot be loaded", "WINSPOOL.DRV", "GetPrinterDriverDirectoryA"},
        {"WINSPOOL.DRV has no GetPrinterDriverDirectoryA", "GetPrinterDriverDirectoryA",
         "GetPrinterDriverDirectoryA"},
    };
    for (const BINDING_ROW &c : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(RunBindingRow(c), ::testing::ExitedWithCode(0), "");
    }
#endif
}

} // namespace
