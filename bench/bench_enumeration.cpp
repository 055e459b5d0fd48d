// EnumPrinterDB (its count query, then the copy) against the profile reads
// the copy must make: the section list and three direct reads per model;
// EnumPrinterModel (its size query, then the fill) against one read of the
// section list, whose names are all it returns. At 1,000, 10,000 and 20,000
// models; on the host also the growth from 500 to 5,000 models.
#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The section list, read once into a block that holds it.
std::vector<char> g_list;

void ReadSectionList(const std::string &path)
{
    DWORD read = GetPrivateProfileStringA(NULL, NULL, "", g_list.data(), (DWORD)g_list.size(), path.c_str());
    Check(read > 0 && read < g_list.size() - 2, "the section list");
}

// What a copy of the records must read: the section list, then the three
// keys of every model in it, into 80-byte buffers.
void ReadDatabaseDirectly(const std::string &path)
{
    ReadSectionList(path);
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
    const char *const figures[2] = {"enum.EnumPrinterDB.growth-500-5000", "enum.EnumPrinterModel.growth-500-5000"};
    for (int i = 0; i < 2; i++) {
        double growth = ratios[i].empty() ? 0.0 : Median(ratios[i]);
        printf("enum     growth 500 to 5000 models  %s %6.2f  (median of %d rounds' ratios)\n", kEnumerationNames[i],
               growth, (int)ratios[i].size());
        Figure(figures[i], growth);
    }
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
    for (int models : {1000, 10000, 20000}) {
        g_list.assign((size_t)models * 16 + 64, '\0');
        PrepareEnumeration(models);
        // Under Wine every profile read scans the file: three reads a model
        // of 20,000 models take 10 s or more, so the key-reading pair runs
        // at most 3 rounds there from 10,000 models on.
#ifdef _WIN32
        int keyRounds = models >= 10000 && rounds > 3 ? 3 : rounds;
#else
        int keyRounds = rounds;
#endif
        std::vector<double> names = Interleaved(rounds, {[&] { ReadSectionList(path); }, CallEnumPrinterModel});
        std::vector<double> keys = Interleaved(keyRounds, {[&] { ReadDatabaseDirectly(path); }, CallEnumPrinterDB});
        printf("enum     %5d models  EnumPrinterModel %9.3f ms  = %6.2f section-list reads (%.3f ms)\n", models,
               names[1], names[1] / names[0], names[0]);
        printf("enum     %5d models  EnumPrinterDB    %9.3f ms  = %6.2f direct reads (%.3f ms; the list and"
               " three keys a model; %d round%s)\n",
               models, keys[1], keys[1] / keys[0], keys[0], keyRounds, keyRounds > 1 ? "s" : "");
        Figure("enum.EnumPrinterModel." + std::to_string(models) + ".list-reads", names[1] / names[0]);
        Figure("enum.EnumPrinterDB." + std::to_string(models) + ".direct-reads", keys[1] / keys[0]);
        fflush(stdout);
    }
#ifndef _WIN32
    EnumerationGrowth(rounds); // on the host only; under Wine it would take minutes
#endif
}

void EnumerationOnce(int models)
{
    PrepareEnumeration(models);
    MeasuredEnumerations();
}
