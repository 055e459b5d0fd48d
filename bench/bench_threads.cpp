// GetPrinterDB on many threads at once, and the platform calls it makes
// measured alone the same way, so that a call that stops scaling shows
// which platform call holds the others back. Each measure starts its
// threads together, lets each call in a loop for a fixed time and counts
// the calls that ended; the figure is calls per second of elapsed time. The
// CPU time the process used over the same time, divided by that time, gives
// the cores kept busy: a thread that waits (for a lock, or for the
// wineserver) adds calls to no one and busies no core; under Wine the
// server's own CPU time is given as its cores kept busy beside them.
#include <windows.h>
#include "quvdb32.h"

#include "bench_paths.h"
#include "bench_support.h"
#include "bench_scenarios.h"
#include "bench_walk.h"
#include "pe_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The other phases number their databases from 1 up.
const int kDatabaseSerial = 100000000;

#ifdef _WIN32
// User and kernel time of the whole process, in milliseconds.
double ProcessCpu()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    ULONGLONG k = (ULONGLONG)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime;
    ULONGLONG u = (ULONGLONG)user.dwHighDateTime << 32 | user.dwLowDateTime;
    return (double)(k + u) / 10000.0;
}

const char *const kLoadAverage = "Z:\\proc\\loadavg"; // Wine maps Z: to the Unix root

// The wineserver's user and system time, in milliseconds, or -1. Wine's
// server opens files for its clients, so "self" in the proc file system is
// the server of this prefix; the name in its status line says so.
double ServerCpu()
{
    FILE *file = fopen("Z:\\proc\\self\\stat", "r");
    if (file == NULL)
        return -1;
    char text[512] = "";
    if (fgets(text, sizeof(text), file) == NULL)
        text[0] = '\0';
    fclose(file);
    const char *name = strchr(text, '(');
    const char *rest = strrchr(text, ')');
    if (name == NULL || rest == NULL || strncmp(name, "(wineserver", 11) != 0)
        return -1;
    // After the name: state, then fields 4 to 13, then user and system
    // time in clock ticks, which Linux gives in hundredths of a second.
    unsigned long long user = 0, system = 0;
    if (sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return (user + system) * 10.0;
}
#else
double ProcessCpu()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

const char *const kLoadAverage = "/proc/loadavg";

double ServerCpu()
{
    return -1; // no server: the host's calls are all made in this process
}
#endif

void Write(const std::string &path, const void *bytes, size_t count)
{
    if (!WriteBytes(path, bytes, count)) {
        fprintf(stderr, "bench: cannot write %s\n", Native(path).c_str());
        exit(1);
    }
}

void WriteModule(const std::string &path, uint16_t minor)
{
    MODULE_REQUEST request;
    request.v[0] = 1;
    request.v[1] = minor;
    request.v[2] = 0;
    request.v[3] = 0;
    std::vector<unsigned char> image = MakeModule(request);
    Write(path, image.data(), image.size());
}

// The machine's load average over the last minute, as the system gives it.
std::string LoadAverage()
{
    FILE *file = fopen(kLoadAverage, "r");
    if (file == NULL)
        return "unknown";
    char text[64] = "";
    if (fgets(text, sizeof(text), file) == NULL)
        text[0] = '\0';
    fclose(file);
    std::string all = text;
    return all.substr(0, all.find(' '));
}

// ---- the fixture ------------------------------------------------------------

// A few models whose modules lie in the system directory and, newer, in a
// driver tree of the size an installed printer leaves: a few hundred files
// in a few folders.
const int kModels = 4;

struct FOLDER {
    const char *name; // below the driver directory; "" is the directory itself
    int files;
};
const FOLDER kFolders[] = {
    {"", 8}, {"BENCH3", 240}, {"BENCH3\\SUPPORT", 24}, {"BENCH2", 48}, {"BENCHPCC", 16},
};
const char *const kTopFolders[] = {"BENCH3", "BENCH2", "BENCHPCC"};
const char *const kNewest = "BENCH3"; // where the newest copies lie
const char *const kOlder = "BENCH2";

std::string InDrivers(const char *folder)
{
    return *folder ? std::string(kDriverDir) + "\\" + folder : std::string(kDriverDir);
}

std::string ModelName(int k)
{
    return "Thread Model " + std::to_string(k + 1);
}

std::string LoadName(int k)
{
    return "TMOD" + std::to_string(k + 1) + ".DLL";
}

std::string ResName(int k)
{
    return "TRES" + std::to_string(k + 1) + ".DLL";
}

std::string FillerName(int folder, int file)
{
    static const char *const kTypes[] = {"DLL", "INI", "GPD", "HLP"};
    char name[32];
    snprintf(name, sizeof(name), "\\UNI%d%03d.%s", folder, file, kTypes[file % 4]);
    return name;
}

void RemoveFixture()
{
    for (const char *folder : kTopFolders)
        RemoveTree(InDrivers(folder));
    for (int f = 0; f < kFolders[0].files; f++)
        RemoveFile(kDriverDir + FillerName(0, f));
    for (int k = 0; k < kModels; k++) {
        RemoveFile(std::string(kSystem) + "\\" + LoadName(k));
        RemoveFile(std::string(kSystem) + "\\" + ResName(k));
    }
    RemoveFile(kDatabase);
}

int MakeFixture()
{
    RemoveFixture();
    std::string ini;
    for (int k = 0; k < kModels; k++)
        ini += "[" + ModelName(k) + "]\nLoadDLL=" + LoadName(k) + "\nResDLL=" + ResName(k) +
               "\nVersion=1.1.0.0\n";
    Write(kDatabase, ini.data(), ini.size());
    // A time no other database of the program has.
    SetWriteTime(kDatabase, kDatabaseSerial);
    int files = 0;
    std::string filler = "not a module";
    for (size_t i = 0; i < sizeof(kFolders) / sizeof(kFolders[0]); i++) {
        std::string folder = InDrivers(kFolders[i].name);
        if (!MakeFolder(folder)) {
            fprintf(stderr, "bench: cannot make %s\n", Native(folder).c_str());
            exit(1);
        }
        for (int f = 0; f < kFolders[i].files; f++)
            Write(folder + FillerName((int)i, f), filler.data(), filler.size());
        files += kFolders[i].files;
    }
    for (int k = 0; k < kModels; k++) {
        for (const std::string &name : {LoadName(k), ResName(k)}) {
            WriteModule(std::string(kSystem) + "\\" + name, 1);
            WriteModule(InDrivers(kNewest) + "\\" + name, 2);
            WriteModule(InDrivers(kOlder) + "\\" + name, 1);
            files += 2;
        }
    }
    return files;
}

// ---- the calls, each on its own thread's buffers ------------------------------

std::atomic<bool> g_failed(false);

void Fail(const char *what)
{
    if (!g_failed.exchange(true))
        fprintf(stderr, "bench: %s failed (error %lu)\n", what, (unsigned long)GetLastError());
}

std::string g_driverDirectory;  // as the platform gives it
std::string g_databasePath;     // C:\windows\quvdb.ini, as the platform gives it
std::string g_systemModule;     // one module in the system directory

// The model names, made before any thread starts: the calls measured make
// no allocation of the program's own.
std::vector<std::string> g_models;

void CallGetPrinterDB(unsigned n)
{
    PRINTERDB_RECORD record;
    if (!GetPrinterDB(g_models[n % kModels].c_str(), &record))
        Fail("GetPrinterDB");
}

void CallFindWalk(unsigned)
{
    if (FindWalk(g_driverDirectory).entries == 0)
        Fail("FindFirstFileA");
}

// The three keys that GetPrinterDB reads of its model.
void CallProfileReads(unsigned n)
{
    const char *model = g_models[n % kModels].c_str();
    char value[80];
    for (const char *key : {"LoadDLL", "ResDLL", "Version"}) {
        if (GetPrivateProfileStringA(model, key, "", value, sizeof(value), g_databasePath.c_str()) == 0)
            Fail("GetPrivateProfileStringA");
    }
}

// What the search does with each copy it weighs: the size, a global block,
// the block filled and its root queried.
void CallVersionRead(unsigned)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(g_systemModule.c_str(), &handle);
    HGLOBAL block = size ? GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size) : NULL;
    if (block == NULL) {
        Fail("GetFileVersionInfoSizeA");
        return;
    }
    VS_FIXEDFILEINFO *info = NULL;
    UINT length = 0;
    if (!GetFileVersionInfoA(g_systemModule.c_str(), 0, size, block) ||
        !VerQueryValueA(block, "\\", (LPVOID *)&info, &length))
        Fail("GetFileVersionInfoA");
    GlobalFree(block);
}

// ---- the measure ------------------------------------------------------------------

struct RATE {
    double callsPerSecond;
    double busyCores;
    double serverCores; // the wineserver's, or below 0
};

// `threads` threads call for `milliseconds` once all have started; calls
// still running at the end are waited for and counted.
RATE Measure(void (*call)(unsigned), int threads, double milliseconds)
{
    std::atomic<int> ready(0);
    std::atomic<bool> go(false), stop(false);
    std::vector<unsigned long> counts(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            ready++;
            while (!go)
                std::this_thread::yield();
            unsigned long n = 0;
            while (!stop)
                call((unsigned)(t + n++));
            counts[t] = n;
        });
    }
    while (ready < threads)
        std::this_thread::yield();
    double cpu = ProcessCpu();
    double server = ServerCpu();
    double start = Now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
    stop = true;
    for (std::thread &worker : workers)
        worker.join();
    double elapsed = Now() - start;
    cpu = ProcessCpu() - cpu;
    server = server < 0 ? -1 : ServerCpu() - server;
    unsigned long calls = 0;
    for (unsigned long c : counts)
        calls += c;
    return {calls * 1000.0 / elapsed, cpu / elapsed, server / elapsed};
}

} // namespace

bool ThreadScaling(int rounds, int only)
{
    int files = MakeFixture();
    char directory[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)directory, sizeof(directory), &needed)) {
        fprintf(stderr, "bench: no printer driver directory\n");
        exit(1);
    }
    g_driverDirectory = directory;
    GetWindowsDirectoryA(directory, sizeof(directory));
    g_databasePath = std::string(directory) + "\\quvdb.ini";
    GetSystemDirectoryA(directory, sizeof(directory));
    g_systemModule = std::string(directory) + "\\" + LoadName(0);
    g_models.clear();
    for (int k = 0; k < kModels; k++)
        g_models.push_back(ModelName(k));

    // The fixture is checked once: the newest copy is the one in the tree.
    PRINTERDB_RECORD record;
    std::string expected = "\\" + std::string(kNewest) + "\\" + LoadName(0);
    if (!GetPrinterDB(ModelName(0).c_str(), &record) ||
        lstrcmpiA(record.LoadDLL + std::max(0, lstrlenA(record.LoadDLL) - (int)expected.size()),
                  expected.c_str()) != 0) {
        fprintf(stderr, "bench: GetPrinterDB found %s, not the copy in %s\n", record.LoadDLL, kNewest);
        exit(1);
    }

    struct SCENARIO {
        const char *name;
        void (*call)(unsigned);
    } scenarios[] = {
        {"GetPrinterDB            ", CallGetPrinterDB},
        {"FindFirstFileA tree walk", CallFindWalk},
        {"GetPrivateProfileStringA", CallProfileReads},
        {"GetFileVersionInfoA     ", CallVersionRead},
    };
    const int kScenarios = sizeof(scenarios) / sizeof(scenarios[0]);
    std::vector<int> counts = only > 0 ? std::vector<int>{only} : std::vector<int>{1, 2, 4, 8};
#ifdef _WIN32
    const double kMilliseconds = 500; // Wine's calls take milliseconds
#else
    const double kMilliseconds = 200;
#endif
    printf("threads  %d models, their modules in the system directory and %d files in %d folders of the"
           " driver tree; %.0f ms of calls per measure, elapsed time; load average %s\n",
           kModels, files, (int)(sizeof(kFolders) / sizeof(kFolders[0])), kMilliseconds,
           LoadAverage().c_str());
    fflush(stdout);

    // rates[s][i]: the calls per second of each round; growth[s][i] the
    // round's figure against its own 1-thread figure. The order of the
    // thread counts alternates from round to round.
    std::vector<std::vector<std::vector<double>>> rates(kScenarios, std::vector<std::vector<double>>(counts.size()));
    std::vector<std::vector<std::vector<double>>> busy = rates, server = rates, growth = rates;
    for (int round = 0; round < rounds; round++) {
        for (int s = 0; s < kScenarios; s++) {
            std::vector<RATE> got(counts.size());
            for (size_t turn = 0; turn < counts.size(); turn++) {
                size_t i = round % 2 ? counts.size() - 1 - turn : turn;
                got[i] = Measure(scenarios[s].call, counts[i], kMilliseconds);
            }
            for (size_t i = 0; i < counts.size(); i++) {
                rates[s][i].push_back(got[i].callsPerSecond);
                busy[s][i].push_back(got[i].busyCores);
                server[s][i].push_back(got[i].serverCores);
                if (counts[0] == 1 && got[0].callsPerSecond > 0)
                    growth[s][i].push_back(got[i].callsPerSecond / got[0].callsPerSecond);
            }
        }
    }
    for (int s = 0; s < kScenarios; s++) {
        double pending = -1; // GetPrinterDB's growth on 8 threads, a figure once its line is out
        for (size_t i = 0; i < counts.size(); i++) {
            printf("threads  %d thread%s %s %10.0f calls/s  busy %4.1f cores", counts[i],
                   counts[i] > 1 ? "s" : " ", scenarios[s].name, Median(rates[s][i]), Median(busy[s][i]));
            if (Median(server[s][i]) >= 0)
                printf(", wineserver %4.2f", Median(server[s][i]));
            if (counts[0] == 1 && i > 0) {
                printf("  = %5.2f x 1 thread (median of the rounds' ratios)", Median(growth[s][i]));
                if (s == 0 && counts[i] == 8)
                    pending = Median(growth[s][i]);
            }
            printf("\n");
        }
        if (pending >= 0)
            Figure("threads.GetPrinterDB.8.growth", pending);
        fflush(stdout);
    }
    printf("threads  load average after: %s\n", LoadAverage().c_str());
    RemoveFixture();
    return !g_failed;
}
