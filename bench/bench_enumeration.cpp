// EnumPrinterDB and EnumPrinterModel (the count or size query, then the
// filling call), against the profile reads those two calls must make: twice
// the section list and the three keys of every model.
#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The profile reads that one enumeration call must make: the section list,
// then the three keys of every model in it, into 80-byte buffers.
std::vector<char> g_list;

void ReadDatabaseDirectly(const std::string &path)
{
    DWORD read = GetPrivateProfileStringA(NULL, NULL, "", g_list.data(), (DWORD)g_list.size(), path.c_str());
    Check(read > 0 && read < g_list.size() - 2, "the section list");
    char value[80];
    for (const char *name = g_list.data(); *name != '\0'; name += strlen(name) + 1) {
        GetPrivateProfileStringA(name, "LoadDLL", "", value, sizeof(value), path.c_str());
        GetPrivateProfileStringA(name, "ResDLL", "", value, sizeof(value), path.c_str());
        GetPrivateProfileStringA(name, "Version", "", value, sizeof(value), path.c_str());
    }
}

std::string WindowsDatabasePath()
{
    char directory[MAX_PATH];
    GetWindowsDirectoryA(directory, sizeof(directory));
    return std::string(directory) + "\\quvdb.ini";
}

// A database of `models` models, the buffers sized for its answers, and the
// file read once, so that what is measured next finds it read.
void PrepareEnumeration(int models)
{
    WriteDatabase(models);
    g_records.assign(models, PRINTERDB_RECORD());
    g_names.assign((size_t)models * 16 + 64, '\0');
    CallEnumPrinterDB();
}

const char *const kEnumerationNames[2] = {"EnumPrinterDB   ", "EnumPrinterModel"};

#ifndef _WIN32
// The growth from 500 to 5,000 models, steadier than the ratio of two
// medians taken a minute apart on a busy machine: each round times both
// sizes back to back (the database written anew and read once before each;
// ten times the calls at the small size, so both timings last alike; the
// order of the sizes alternates), and the figure is the median of the
// rounds' ratios.
void EnumerationGrowth(int rounds)
{
    void (*const calls[2])() = {CallEnumPrinterDB, CallEnumPrinterModel};
    std::vector<double> ratios[2];
    for (int round = 0; round < rounds; round++) {
        double cost[2][2];
        for (int turn = 0; turn < 2; turn++) {
            int size = (turn + round) % 2;
            int models = size ? 5000 : 500;
            int repeats = size ? 3 : 30;
            PrepareEnumeration(models);
            for (int i = 0; i < 2; i++) {
                double start = Cost();
                for (int k = 0; k < repeats; k++)
                    calls[i]();
                cost[i][size] = (Cost() - start) / repeats;
            }
        }
        for (int i = 0; i < 2; i++)
            if (cost[i][0] > 0)
                ratios[i].push_back(cost[i][1] / cost[i][0]);
    }
    for (int i = 0; i < 2; i++)
        printf("enum     growth 500 to 5000 models  %s %6.2f  (median of %d rounds' ratios;"
               " target <= 11 on the host)\n",
               kEnumerationNames[i], ratios[i].empty() ? 0.0 : Median(ratios[i]), (int)ratios[i].size());
    fflush(stdout);
}
#endif

// One size, each call once after a warming call: for counting instructions
// (`valgrind --tool=callgrind --toggle-collect='*MeasuredEnumerations*'`),
// which, unlike time, does not move with the machine's load.
__attribute__((noinline)) void MeasuredEnumerations()
{
    CallEnumPrinterDB();
    CallEnumPrinterModel();
}

} // namespace

void Enumerations(int rounds)
{
    std::string path = WindowsDatabasePath();
    double previous[2] = {0, 0};
    double at500[2] = {0, 0};
    int previousModels = 0;
    for (int models : {10, 100, 500, 1000, 5000}) {
        g_list.assign((size_t)models * 16 + 64, '\0');
        PrepareEnumeration(models);
        std::vector<double> m = Interleaved(rounds, {
                                                        [&] { ReadDatabaseDirectly(path); ReadDatabaseDirectly(path); },
                                                        CallEnumPrinterDB,
                                                        CallEnumPrinterModel,
                                                    });
        for (int i = 0; i < 2; i++) {
            double t = m[i + 1];
            printf("enum     %5d models  %s %9.3f ms  = %5.2f direct reads (%.3f ms; target <= 1.1 under Wine)",
                   models, kEnumerationNames[i], t, t / m[0], m[0]);
            if (previousModels)
                printf("  growth from %d: %.2f", previousModels, t / previous[i]);
            if (models == 5000)
                printf("  from 500: %.2f", t / at500[i]);
            printf("\n");
            if (models == 500)
                at500[i] = t;
            previous[i] = t;
        }
        previousModels = models;
        fflush(stdout);
    }
#ifndef _WIN32
    EnumerationGrowth(rounds); // the growth target is the host's; under Wine it would take minutes
#endif
}

void EnumerationOnce(int models)
{
    PrepareEnumeration(models);
    MeasuredEnumerations();
}
