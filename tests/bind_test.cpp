// The system DLLs the library loads itself (VERSION.dll and WINSPOOL.DRV):
// loaded by full path from the system directory, each bound once per process
// and kept; a module or function that cannot be had makes the library act
// as when the platform function fails. The library binds once per process,
// so every row runs in a fresh child process (a death test's), where
// nothing is bound yet; the child exits with 0 when the row holds and says
// what did not on its error output.
#include "support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Lookup {
    BOOL ok;
    DWORD error;
    std::string load, res;
    bool operator==(const Lookup &other) const
    {
        return ok == other.ok && error == other.error && load == other.load && res == other.res;
    }
    bool operator!=(const Lookup &other) const { return !(*this == other); }
    std::string text() const
    {
        return (ok ? "TRUE" : "FALSE") + std::string(" error ") + std::to_string(error) + " \"" + load +
               "\" \"" + res + "\"";
    }
};

Lookup LookUp()
{
    PRINTERDB_RECORD record;
    memset(&record, 0, sizeof(record));
    SetLastError(0xdeadbeef);
    BOOL ok = GetPrinterDB("Bind", &record);
    DWORD error = GetLastError();
    return Lookup{ok, error, record.LoadDLL, record.ResDLL};
}

// Three different answers: the newer version in the tree (all bound); the
// later-made copy in the system directory when versions cannot be read
// (below the required version, so the lookup fails); the system copy when
// the tree cannot be searched.
void WriteFixture()
{
    SetUpTree();
    WriteDatabase("[Bind]\nLoadDLL=QTBIND.DLL\nResDLL=QTBIND.DLL\nVersion=1.1.2.0\n");
    WriteModule(InTree("qt\\QTBIND.DLL"), Versioned(1, 2, 0, 0));
    WriteModule(InSystem("QTBIND.DLL"), Versioned(1, 1, 2, 0));
}

struct Child {
    int failures = 0;
    void check(bool holds, const std::string &what)
    {
        if (!holds) {
            fprintf(stderr, "%s\n", what.c_str());
            ++failures;
        }
    }
    [[noreturn]] void end()
    {
        TearDownTree();
        fflush(stderr);
        exit(failures == 0 ? 0 : 1);
    }
};

// The library's LoadLibraryExA calls name the system directory in full.
void CheckLoadsByFullPath(Child &child)
{
    for (const PlatformCall &call : PlatformCalls()) {
        if (call.function != "LoadLibraryExA")
            continue;
        bool full = lstrcmpiA(call.subject.c_str(), InSystem("VERSION.dll").c_str()) == 0 ||
                    lstrcmpiA(call.subject.c_str(), InSystem("WINSPOOL.DRV").c_str()) == 0;
        child.check(full, "loaded by another path: " + call.subject);
    }
}

struct Row {
    const char *what;
    const char *unavailable; // module or function the loader does not give
    const char *failing;     // the platform function whose failure it equals
    int held;                // module references kept while it is unavailable
};

void RunRow(const Row &c)
{
    Child child;
    ResetFaults();
    WriteFixture();
    FailCallAt("LoadLibraryExA", 0, false); // the call log only
    FailBinding(c.unavailable);
    const Lookup unbound = LookUp();
    child.check(ModuleReferencesHeld() == c.held,
                "module references held: " + std::to_string(ModuleReferencesHeld()));
    CheckLoadsByFullPath(child);
    child.check(OutstandingGlobalBlocks() == 0 && OpenSearchHandles() == 0, "a block or search left open");

    // Once the module can be had it is bound on the next search; the
    // platform function's own failure then gives the same answer.
    ResetFaults();
    if (c.failing[0] != '\0')
        SetFault(c.failing, FAULT_FAIL);
    const Lookup failed = LookUp();
    child.check(unbound == failed, "unavailable: " + unbound.text() + ", the function failing: " + failed.text());
    child.check(ModuleReferencesHeld() == 2, "module references held once bound: " +
                                                  std::to_string(ModuleReferencesHeld()));
    ResetFaults();
    const Lookup bound = LookUp();
    if (c.failing[0] != '\0')
        child.check(bound != failed, "the fixture does not tell the fault: " + bound.text());
    else
        child.check(bound.ok && bound.load == InTree("qt\\QTBIND.DLL"), "bound: " + bound.text());
    child.end();
}

// Threads released together all find nothing bound and bind at once: every
// one gets the right answer, and of all their references one per module
// is kept.
void RunThreads()
{
    Child child;
    ResetFaults();
    WriteFixture();
    FailCallAt("LoadLibraryExA", 0, false);
    const int count = 8;
    std::vector<Lookup> results(count);
    std::atomic<int> waiting(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            results[i] = LookUp();
        });
    for (std::thread &thread : threads)
        thread.join();
    int loads = 0;
    for (const PlatformCall &call : PlatformCalls())
        loads += call.function == "LoadLibraryExA";
    fprintf(stderr, "%d threads made %d loads\n", count, loads);
    for (const Lookup &result : results)
        child.check(result.ok && result.load == InTree("qt\\QTBIND.DLL") && result.res == result.load,
                    "a thread got " + result.text());
    child.check(ModuleReferencesHeld() == 2, "module references held: " + std::to_string(ModuleReferencesHeld()));
    CheckLoadsByFullPath(child);
    child.end();
}

class Binding : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Binding, UnavailableModuleOrFunction)
{
    const Row rows[] = {
        {"VERSION.dll cannot be loaded", "VERSION.dll", "GetFileVersionInfoSizeA", 1},
        {"VERSION.dll has no GetFileVersionInfoSizeA", "GetFileVersionInfoSizeA", "GetFileVersionInfoSizeA", 1},
        {"VERSION.dll has no GetFileVersionInfoA", "GetFileVersionInfoA", "GetFileVersionInfoSizeA", 1},
        {"VERSION.dll has no VerQueryValueA", "VerQueryValueA", "GetFileVersionInfoSizeA", 1},
        {"WINSPOOL.DRV cannot be loaded", "WINSPOOL.DRV", "GetPrinterDriverDirectoryA", 1},
        {"WINSPOOL.DRV has no GetPrinterDriverDirectoryA", "GetPrinterDriverDirectoryA",
         "GetPrinterDriverDirectoryA", 1},
        {"everything can be had", "", "", 2},
    };
    for (const Row &c : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(RunRow(c), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(Binding, ManyThreadsBindAtOnce)
{
    EXPECT_EXIT(RunThreads(), ::testing::ExitedWithCode(0), "");
}

} // namespace
