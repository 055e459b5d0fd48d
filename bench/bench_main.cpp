// Benchmarks of the five exports, the same program on the host build and
// (as an .exe) under Wine. Each scenario is timed in rounds interleaved with
// its reference, the platform work it stands against, measured in the same
// process; a line gives the medians and their ratio. Not a test: `make bench`
// runs it. Arguments: [rounds] (default 15 on the host, 5 under Wine)
// [memory|enum|lookup|threads] (default all), or `enum-once MODELS` (one
// enumeration, for counting its instructions), or `threads N` (the thread
// scenario on N threads alone), or, on the host, `check-tree DIR` (writes
// the drive of the `quvdb check` scenario into DIR, which scripts/bench
// times, and leaves it there).
//
//   lookups       GetPrinterDB, a GetResDLLName fill, the two-call protocol
//                 and the one-call form, against one bare walk of the same
//                 driver tree (bench_walk.h), and the FindFirstFileA calls
//                 each makes against one listing of each folder; and
//                 GetPrinterDB over 500 versioned copies of its module (each
//                 copy read)
//   enumerations  EnumPrinterModel (size query and fill) against one read
//                 of the section list, EnumPrinterDB (count query and copy)
//                 against the list and three direct reads a model
//   threads       GetPrinterDB and the platform calls it makes on 1, 2, 4
//                 and 8 threads at once
//   memory        peak resident memory after the first and after 10,000
//                 calls of each export (1,000 under Wine, where 50,000 calls
//                 would take minutes)
//
// This file is the driver: the platform's line, the drive's root and the
// phase table. Each scenario has a file of its own (bench_scenarios.h), on
// the fixture they share (bench_fixture.h) and the file helpers, clock and
// medians (bench_support.h). The figures that targets hold (bench/targets)
// are printed as "figure NAME VALUE" lines, which scripts/bench reads.
#include <windows.h>

#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"
#ifndef _WIN32
#include "check_tree.h"
#include "temp_root.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char *Platform()
{
    return "windows (Wine)";
}

unsigned Cores()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

// Under Wine the fixtures live on the prefix's own C:.
bool MakeRoot()
{
    return true;
}

void RemoveRoot()
{
}
#else
const char *Platform()
{
    return "host";
}

unsigned Cores()
{
    return (unsigned)sysconf(_SC_NPROCESSORS_ONLN);
}

// ---- the drive's root: a temporary host folder that stands for C: ----------

std::string g_root;

// The drive root goes where temporary files go (TMPDIR, else /tmp), with
// the folders down to the driver directory.
bool MakeRoot()
{
    g_root = MakeTempRoot("bench");
    if (g_root.empty())
        return false;
    for (const char *folder : {"windows", "windows/system32", "windows/system32/spool",
                               "windows/system32/spool/drivers", kDriverDir})
        MakeFolder(folder);
    return true;
}

void RemoveRoot()
{
    RemoveHostTree(g_root);
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    const int kDefaultRounds = 5; // Wine's calls are slow: keep the run short
#else
    const int kDefaultRounds = 15; // cheap here: more rounds, steadier medians on a busy machine
#endif
    int rounds = argc > 1 ? atoi(argv[1]) : kDefaultRounds;
    if (rounds < 1)
        rounds = kDefaultRounds;
#ifndef _WIN32
    if (argc > 3 && strcmp(argv[2], "check-tree") == 0)
        return WriteCheckTree(argv[3]) ? 0 : 1;
#endif
    if (!MakeRoot())
        return 1;
    RemoveTreeContents(); // what a run that was stopped left behind
#ifdef _WIN32
    const char *measure = "elapsed time";
#else
    const char *measure = "CPU time (user and system, find's included)";
#endif
    printf("%s, %u cores; medians of %d interleaved rounds of %s\n", Platform(), Cores(), rounds, measure);
    fflush(stdout);
    const char *only = argc > 2 ? argv[2] : "";
    struct PHASE {
        const char *name;
        std::function<void()> run;
        bool whenNamed; // not part of a run of all
    } phases[] = {
        {"memory", Memory, false},
        {"enum", [&] { Enumerations(rounds); }, false},
        {"enum-once", [&] { EnumerationOnce(argc > 3 ? atoi(argv[3]) : 5000); }, true},
        {"lookup", [&] { Lookups(rounds); }, false},
        {"threads", [&] { g_failed |= !ThreadScaling(rounds, argc > 3 ? atoi(argv[3]) : 0); }, false},
    };
    for (const PHASE &phase : phases) {
        if (*only ? strcmp(only, phase.name) != 0 : phase.whenNamed)
            continue;
        double start = Now();
        phase.run();
        printf("(%s: %.0f s)\n", phase.name, (Now() - start) / 1000);
        fflush(stdout);
    }
    RemoveFile(kDatabase);
    RemoveRoot();
    return g_failed ? 1 : 0;
}
