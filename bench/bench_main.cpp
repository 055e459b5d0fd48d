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
//   lookups       GetResDLLName filling both buffers (four searches of the
//                 tree) and GetPrinterDB (two), against one bare walk of the
//                 same driver tree (host: readdir and one fstatat per entry
//                 relative to the open folder, and also `find ROOT -iname`;
//                 Windows: a FindFirstFileA/FindNextFileA walk)
//   enumerations  EnumPrinterDB and EnumPrinterModel (the count or size
//                 query, then the filling call), against the profile reads
//                 those two calls must make: twice the section list and the
//                 three keys of every model
//   threads       GetPrinterDB and the platform calls it makes on 1, 2, 4
//                 and 8 threads at once (bench_threads.cpp)
//   memory        peak resident memory after the first and after 10,000
//                 calls of each export (1,000 under Wine, where 50,000 calls
//                 would take minutes)
#include <windows.h>
#include "quvdb32.h"

#include "bench_support.h"
#include "bench_threads.h"
#include "pe_writer.h"
#ifndef _WIN32
#include "check_tree.h"
#include "temp_root.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <psapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace {

const char *const kDriverDir = "windows\\system32\\spool\\drivers\\w32x86";
const char *const kModule = "BENCHMOD.DLL";
const char *const kResource = "BENCHRES.DLL";
const int kFilesPerFolder = 16;
const int kSubfoldersPerFolder = 4;

// ---- the platform: the bare walk, memory and cores (the rest: bench_support)

#ifdef _WIN32
// What a caller that lists the whole tree does at the least.
long BareWalk(const std::string &folder);

long PeakResidentKilobytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return -1;
    return (long)(counters.PeakWorkingSetSize / 1024);
}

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
#else
std::string g_root; // the host folder that stands for C:

long WalkHostFolder(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == NULL)
        return 0;
    long entries = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        const char *name = entry->d_name;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, 0) != 0)
            continue;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        entries++;
        if (S_ISDIR(st.st_mode))
            entries += WalkHostFolder(folder + "/" + name);
    }
    closedir(dir);
    return entries;
}

// What a caller that lists the whole tree does at the least: each listing
// entry carries attributes and times, so one stat per entry that readdir
// gives, "." and ".." among them (a listing of "FOLDER\*" returns them too).
long BareWalk(const std::string &folder)
{
    return WalkHostFolder(Native(folder.substr(3))); // folder starts with "C:\"
}

// `find ROOT -iname NAME`, as a user would look for a module by hand.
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

long PeakResidentKilobytes()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == NULL)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof(line), status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            kilobytes = atol(line + 6);
    }
    fclose(status);
    return kilobytes;
}

const char *Platform()
{
    return "host";
}

unsigned Cores()
{
    return (unsigned)sysconf(_SC_NPROCESSORS_ONLN);
}
#endif

void WriteText(const std::string &path, const std::string &text)
{
    if (!WriteBytes(path, text.data(), text.size())) {
        fprintf(stderr, "bench: cannot write %s\n", Native(path).c_str());
        exit(1);
    }
}

void WriteModule(const std::string &path, uint16_t major, uint16_t minor)
{
    ModuleSpec request;
    request.v[0] = major;
    request.v[1] = minor;
    request.v[2] = 0;
    request.v[3] = 0;
    std::vector<unsigned char> image = MakeModule(request);
    if (!WriteBytes(path, image.data(), image.size())) {
        fprintf(stderr, "bench: cannot write %s\n", Native(path).c_str());
        exit(1);
    }
}

// A FindFirstFileA/FindNextFileA walk of the tree: the bare walk under
// Windows; on the host, what the stand-in's listing costs.
long FindWalk(const std::string &folder)
{
    long entries = 0;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0)
            continue;
        entries++;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entries += FindWalk(folder + "\\" + data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return entries;
}

#ifdef _WIN32
long BareWalk(const std::string &folder)
{
    return FindWalk(folder);
}
#endif

// ---- timing ---------------------------------------------------------------

// What a call costs, in milliseconds. On the host all of a call's work is
// done by this process (or by a child it waited for, `find`), so its CPU
// time, user and system, is the cost: the machine's other load then hardly
// moves it. Under Wine much of the work is done by the wineserver, so the
// elapsed time is the cost there.
#ifdef _WIN32
double Cost()
{
    return Now();
}
#else
double Cost()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage;
        getrusage(who, &usage);
        total += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }
    return total;
}
#endif

// Runs the calls in turn, round after round, and gives each one's median
// cost in milliseconds.
std::vector<double> Interleaved(int rounds, const std::vector<std::function<void()>> &calls)
{
    std::vector<std::vector<double>> times(calls.size());
    for (int round = 0; round < rounds; round++) {
        for (size_t i = 0; i < calls.size(); i++) {
            double start = Cost();
            calls[i]();
            times[i].push_back(Cost() - start);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double> &t : times)
        medians.push_back(Median(t));
    return medians;
}

// ---- the driver tree --------------------------------------------------------

// Folder k of a balanced tree: folder 0 is the driver directory, and the
// children of folder k are folders 4k+1 to 4k+4. Each folder holds 16 files.
std::string FolderPath(int k)
{
    if (k == 0)
        return kDriverDir;
    int parent = (k - 1) / kSubfoldersPerFolder;
    return FolderPath(parent) + "\\SUB" + std::to_string((k - 1) % kSubfoldersPerFolder);
}

int FolderDepth(int k)
{
    int depth = 0;
    while (k > 0) {
        k = (k - 1) / kSubfoldersPerFolder;
        depth++;
    }
    return depth;
}

std::string FilePath(int folder, int file)
{
    char name[32];
    snprintf(name, sizeof(name), "\\FILE%02d.DLL", file);
    return FolderPath(folder) + name;
}

struct TREE {
    int folders = 0;
    std::vector<std::string> placed; // module copies in the tree
};

// Grows the tree to hold files files (folders are only ever added), and
// puts the module copies at depth 1, halfway down and at the deepest folder.
void GrowTree(TREE *tree, int files)
{
    for (const std::string &path : tree->placed)
        RemoveFile(path);
    tree->placed.clear();
    int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    std::string filler = "not a module";
    for (int k = tree->folders; k < folders; k++) {
        if (!MakeFolder(FolderPath(k))) {
            fprintf(stderr, "bench: cannot make %s\n", Native(FolderPath(k)).c_str());
            exit(1);
        }
        for (int f = 0; f < kFilesPerFolder; f++)
            WriteText(FilePath(k, f), filler);
    }
    tree->folders = folders;
    int last = folders - 1;
    int middle = last;
    while (middle > 0 && FolderDepth(middle) > (FolderDepth(last) + 1) / 2)
        middle = (middle - 1) / kSubfoldersPerFolder;
    struct PLACE {
        int folder;
        uint16_t major, minor;
    } places[] = {{1 < folders ? 1 : 0, 1, 1}, {middle, 1, 2}, {last, 1, 1}};
    for (const PLACE &p : places) {
        for (const char *name : {kModule, kResource}) {
            std::string path = FolderPath(p.folder) + "\\" + name;
            WriteModule(path, p.major, p.minor);
            tree->placed.push_back(path);
        }
    }
}

void RemoveTreeContents()
{
    for (int k = 0; k < kSubfoldersPerFolder; k++)
        RemoveTree(std::string(kDriverDir) + "\\SUB" + std::to_string(k));
    for (int f = 0; f < kFilesPerFolder; f++)
        RemoveFile(FilePath(0, f));
    RemoveFile(std::string(kDriverDir) + "\\" + kModule);
    RemoveFile(std::string(kDriverDir) + "\\" + kResource);
}

// ---- the database -------------------------------------------------------------

const std::string kDatabase = "windows\\quvdb.ini";
int g_databaseSerial = 0;

std::string ModelName(int i)
{
    char name[32];
    snprintf(name, sizeof(name), "Model %05d", i);
    return name;
}

void WriteDatabase(int models)
{
    std::string ini = "[Bench Model]\nLoadDLL=BENCHMOD.DLL\nResDLL=BENCHRES.DLL\nVersion=1.1.0.0\n";
    for (int i = 1; i < models; i++)
        ini += "[" + ModelName(i) + "]\nLoadDLL=MAIN" + std::to_string(i) +
               ".DLL\nResDLL=RES.DLL\nVersion=1.1.2.0\n";
    WriteText(kDatabase, ini);
    SetWriteTime(kDatabase, ++g_databaseSerial);
}

// ---- the calls ------------------------------------------------------------------

bool g_failed = false;

void Check(bool ok, const char *what)
{
    if (!ok && !g_failed) {
        fprintf(stderr, "bench: %s failed (error %lu)\n", what, (unsigned long)GetLastError());
        g_failed = true;
    }
}

void CallGetResDLLName()
{
    char load[MAX_PATH], res[MAX_PATH];
    LONG loadSize = sizeof(load), resSize = sizeof(res);
    Check(GetResDLLName("Bench Model", load, &loadSize, res, &resSize) != FALSE, "GetResDLLName");
}

void CallGetPrinterDB()
{
    PRINTERDB_RECORD record;
    Check(GetPrinterDB("Bench Model", &record) != FALSE, "GetPrinterDB");
}

std::vector<PRINTERDB_RECORD> g_records;
std::vector<char> g_names;

void CallEnumPrinterDB()
{
    LONG count = 0;
    Check(EnumPrinterDB(NULL, &count) != FALSE, "EnumPrinterDB count query");
    if ((size_t)count > g_records.size())
        g_records.resize(count);
    Check(EnumPrinterDB(g_records.data(), &count) != FALSE, "EnumPrinterDB");
}

void CallEnumPrinterModel()
{
    LONG size = 0;
    Check(EnumPrinterModel(NULL, &size) != 0, "EnumPrinterModel size query");
    if ((size_t)size > g_names.size())
        g_names.resize(size);
    Check(EnumPrinterModel(g_names.data(), &size) != 0, "EnumPrinterModel");
}

char g_modelText[] = "Bench Model";

void CallGetPrinterModelName()
{
    // Tag 1: the fifth slot of the caller's record points to the model text.
    void *slots[5] = {NULL, NULL, NULL, NULL, g_modelText};
    MODEL_SOURCE source;
    memset(&source, 0, sizeof(source));
    source.Tag = 1;
    source.Data = slots;
    char name[64];
    LONG length = 0;
    Check(GetPrinterModelName(&source, name, sizeof(name), &length) != FALSE, "GetPrinterModelName");
}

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

// ---- the scenarios ----------------------------------------------------------------

void Lookups(int rounds)
{
    WriteDatabase(10);
    WriteModule("windows\\system32\\" + std::string(kModule), 1, 1);
    WriteModule("windows\\system32\\" + std::string(kResource), 1, 1);
    std::string driverDirectory = DriverDirectory();
    TREE tree;
    for (int files : {1000, 10000, 50000}) {
        GrowTree(&tree, files);
        long entries = BareWalk(driverDirectory);
        CallGetResDLLName(); // the database is read once before timing
        std::vector<std::function<void()>> calls = {
            [&] { BareWalk(driverDirectory); },
            CallGetResDLLName,
            CallGetPrinterDB,
        };
#ifndef _WIN32
        calls.push_back([&] { FindByName(driverDirectory, kModule); });
        calls.push_back([&] { FindWalk(driverDirectory); });
#endif
        std::vector<double> m = Interleaved(rounds, calls);
        char findText[128] = "";
#ifndef _WIN32
        snprintf(findText, sizeof(findText), "; find -iname %.2f ms; FindFirstFileA walk %.2f ms = %.2f bare walks",
                 m[3], m[4], m[4] / m[0]);
#endif
        printf("lookup   %6d files (%ld entries) bare walk %8.2f ms%s\n", files, entries, m[0], findText);
        printf("lookup   %6d files  GetResDLLName, both buffers %9.2f ms  = %5.2f bare walks"
               " (target <= 4.4)",
               files, m[1], m[1] / m[0]);
#ifndef _WIN32
        printf("  = %5.2f find", m[1] / m[3]);
#endif
        printf("\n");
        printf("lookup   %6d files  GetPrinterDB                %9.2f ms  = %5.2f bare walks"
               " (target <= 2.2)",
               files, m[2], m[2] / m[0]);
#ifndef _WIN32
        printf("  = %5.2f find", m[2] / m[3]);
#endif
        printf("\n");
        fflush(stdout);
    }
    RemoveTreeContents();
    RemoveFile("windows\\system32\\" + std::string(kModule));
    RemoveFile("windows\\system32\\" + std::string(kResource));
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

// One size, each call once after a warming call: for counting instructions
// (`valgrind --tool=callgrind --toggle-collect='*MeasuredEnumerations*'`),
// which, unlike time, does not move with the machine's load.
__attribute__((noinline)) void MeasuredEnumerations()
{
    CallEnumPrinterDB();
    CallEnumPrinterModel();
}

void EnumerationOnce(int models)
{
    PrepareEnumeration(models);
    MeasuredEnumerations();
}

void Memory()
{
    // The smallest database and tree: what is measured is growth, not size
    // (and 50,000 calls must not take minutes under Wine).
    WriteDatabase(1);
    WriteModule("windows\\system32\\" + std::string(kModule), 1, 1);
    WriteModule("windows\\system32\\" + std::string(kResource), 1, 1);
    TREE tree;
    GrowTree(&tree, kFilesPerFolder);
    g_records.assign(16, PRINTERDB_RECORD());
    g_names.assign(1024, '\0');
    struct CALL {
        const char *name;
        void (*call)();
    } calls[] = {
        {"EnumPrinterDB      ", CallEnumPrinterDB},
        {"EnumPrinterModel   ", CallEnumPrinterModel},
        {"GetPrinterDB       ", CallGetPrinterDB},
        {"GetResDLLName      ", CallGetResDLLName},
        {"GetPrinterModelName", CallGetPrinterModelName},
    };
#ifdef _WIN32
    const int kCalls = 1000; // each call takes milliseconds under Wine
#else
    const int kCalls = 10000;
#endif
    for (const CALL &c : calls) {
        c.call();
        long first = PeakResidentKilobytes();
        for (int i = 1; i < kCalls; i++)
            c.call();
        long last = PeakResidentKilobytes();
        printf("memory   %s peak resident %6ld KB after the first call, %6ld KB after %d: growth %ld KB"
               " (target 0)\n",
               c.name, first, last, kCalls, last - first);
        fflush(stdout);
    }
    RemoveTreeContents();
    RemoveFile("windows\\system32\\" + std::string(kModule));
    RemoveFile("windows\\system32\\" + std::string(kResource));
}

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
    g_root = MakeTempRoot("bench");
    if (g_root.empty())
        return 1;
    for (const char *folder : {"windows", "windows/system32", "windows/system32/spool",
                               "windows/system32/spool/drivers", "windows/system32/spool/drivers/w32x86"})
        MakeFolder(folder);
#endif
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
#ifndef _WIN32
    RemoveHostTree(g_root);
#endif
    return g_failed ? 1 : 0;
}
