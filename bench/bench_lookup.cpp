// The lookups against one bare walk of the same driver tree (bench_walk.h),
// at 1,000, 10,000 and 50,000 files: GetPrinterDB, a GetResDLLName fill with
// buffers of the exact sizes, the two-call protocol (a size query, then that
// fill) and the one-call form (both buffers of 260 bytes); each also as the
// FindFirstFileA calls it makes, against one listing of each folder and one
// look at the system directory for each module. On the host also `find
// ROOT -iname`, as a user would look for a module by hand, and the
// stand-in's own FindFirstFileA walk.
// Also GetPrinterDB over a tree of 500 versioned copies of its module, where
// each copy's resource layout and version are read.
#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"
#include "bench_walk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace {

#ifndef _WIN32
void FindByName(const std::string &folder, const char *name)
{
    std::string root = Native(folder.substr(3));
    const char *argv[] = {"find", root.c_str(), "-iname", name, NULL};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child;
    if (posix_spawnp(&child, "find", &actions, NULL, (char *const *)argv, environ) == 0) {
        int status;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
#endif

std::string DriverDirectory()
{
    char directory[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)directory, sizeof(directory), &needed)) {
        fprintf(stderr, "bench: no printer driver directory\n");
        exit(1);
    }
    return directory;
}

// The sizes a size query gave, for the fill with buffers of those sizes.
LONG g_loadNeeded, g_resNeeded;

void CallSizeQuery()
{
    g_loadNeeded = 0;
    g_resNeeded = 0;
    Check(GetResDLLName("Bench Model", NULL, &g_loadNeeded, NULL, &g_resNeeded) != FALSE,
          "GetResDLLName size query");
}

void CallFill()
{
    char load[MAX_PATH], res[MAX_PATH];
    LONG loadSize = g_loadNeeded, resSize = g_resNeeded;
    Check(GetResDLLName("Bench Model", load, &loadSize, res, &resSize) != FALSE, "GetResDLLName fill");
}

void CallTwoCalls()
{
    CallSizeQuery();
    CallFill();
}

struct LOOKUP {
    const char *name;  // in the figures' names
    const char *label; // in the lines shown
    void (*call)();
    int exportCalls; // export calls it makes
};

const LOOKUP kLookups[] = {
    {"GetPrinterDB", "GetPrinterDB                ", CallGetPrinterDB, 1},
    {"fill", "GetResDLLName fill, exact   ", CallFill, 1},
    {"two-calls", "size query + fill           ", CallTwoCalls, 2},
    {"one-call", "one call, buffers of 260    ", CallGetResDLLName, 1},
};
const int kLookupCount = sizeof(kLookups) / sizeof(kLookups[0]);

} // namespace

void Lookups(int rounds)
{
    WriteDatabase(10);
    WriteModule("windows\\system32\\" + std::string(kModule), 1, 1);
    WriteModule("windows\\system32\\" + std::string(kResource), 1, 1);
    std::string driverDirectory = DriverDirectory();
    TREE tree;
    for (int files : {1000, 10000, 50000}) {
        GrowTree(&tree, files);
        WALKED walked = FindWalk(driverDirectory);
        CallSizeQuery(); // the database is read once before timing, and the fill's sizes taken
        std::vector<std::function<void()>> calls = {[&] { BareWalk(driverDirectory); }};
        for (const LOOKUP &l : kLookups)
            calls.push_back(l.call);
#ifndef _WIN32
        calls.push_back([&] { FindByName(driverDirectory, kModule); });
        calls.push_back([&] { FindWalk(driverDirectory); });
#endif
        std::vector<double> m = Interleaved(rounds, calls);
        char findText[128] = "";
#ifndef _WIN32
        snprintf(findText, sizeof(findText), "; find -iname %.2f ms; FindFirstFileA walk %.2f ms = %.2f bare walks",
                 m[kLookupCount + 1], m[kLookupCount + 2], m[kLookupCount + 2] / m[0]);
#endif
        printf("lookup   %6d files (%ld entries, %ld folders) bare walk %8.2f ms%s\n", files, walked.entries,
               walked.folders, m[0], findText);
        // One listing of each folder and one system-directory look for
        // each of the two modules, per export call.
        const long floor = walked.folders + 2;
        for (int i = 0; i < kLookupCount; i++) {
            const LOOKUP &l = kLookups[i];
            long finds = LibraryFindFirstFileCalls(l.call);
            double perCall = finds < 0 ? -1 : (double)finds / l.exportCalls;
            printf("lookup   %6d files  %s %9.2f ms  = %5.2f bare walks; FindFirstFileA %7.1f per call"
                   " (%ld folders + 2 looks)",
                   files, l.label, m[i + 1], m[i + 1] / m[0], perCall, walked.folders);
#ifndef _WIN32
            printf("  = %5.2f find", m[i + 1] / m[kLookupCount + 1]);
#endif
            printf("\n");
            std::string figure = std::string("lookup.") + l.name + "." + std::to_string(files);
            Figure(figure + ".walks", m[i + 1] / m[0]);
            if (finds >= 0)
                Figure(figure + ".finds-over-floor", perCall - floor);
        }
        fflush(stdout);
    }
    RemoveTreeContents();

    // Every copy whose name matches has its version resource layout read
    // before its version is: a tree of nothing but versioned copies of the
    // module, one a folder, shows what that costs per copy.
    const int kCopies = 500;
    std::string copies = std::string(kDriverDir) + "\\COPIES";
    MakeFolder(copies);
    for (int i = 0; i < kCopies; i++) {
        std::string folder = copies + "\\C" + std::to_string(i);
        MakeFolder(folder);
        WriteModule(folder + "\\" + kModule, 1, static_cast<uint16_t>(1 + i % 200));
    }
    std::vector<double> m = Interleaved(rounds, {[&] { BareWalk(driverDirectory); }, CallGetPrinterDB});
    printf("lookup   %6d versioned copies of the module, a folder each: bare walk %8.2f ms; GetPrinterDB %9.2f ms"
           " = %5.2f bare walks, %.3f ms a copy\n",
           kCopies, m[0], m[1], m[1] / m[0], m[1] / kCopies);
    fflush(stdout);
    RemoveTree(copies);
    RemoveFile("windows\\system32\\" + std::string(kModule));
    RemoveFile("windows\\system32\\" + std::string(kResource));
}
