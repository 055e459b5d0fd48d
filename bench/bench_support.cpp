/*
 * Times calls and handles fixture files for the benchmark scenarios, with one set of functions for
 * Windows and one for the host. Interleaved reads Cost before and after each call and reduces the
 * samples with Median, while Now serves where elapsed time is wanted. The file helpers take paths
 * below the drive and pass them through Native just before the platform call. On the host that
 * depends on QUVDB_HOST_ROOT, which must be set before the first file is touched, or the files
 * land below the current directory.
 */
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#ifndef _WIN32
#include <sys/resource.h>
#endif

double Now()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes a copy, so sorting leaves the caller's samples in their order. At least one value is
// required; an even count gives the mean of the middle two, so 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
    // The children's share counts only those already waited for, so a spawned command must be
    // reaped before the closing Cost call or its time is missed.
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
void Figure(const std::string &name, double value)
{
    // Four significant digits: 12.3456 prints as 12.35, and 123456 as 1.235e+05, so a reader of
    // these lines must accept exponents.
    printf("figure %s %.4g\n", name.c_str(), value);
}

std::vector<double> Interleaved(int rounds, const std::vector<std::function<void()>> &calls)
{
    std::vector<std::vector<double>> times(calls.size());
    // Rounds are the outer loop, so a slow spell of the machine falls on neighbouring calls alike
    // and their ratios hold. Medians come back in the order of the calls, and rounds must be at
    // least 1 for Median to have a sample.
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

#ifdef _WIN32
#include <windows.h>

std::string Native(const std::string &path)
{
    return "C:\\" + path;
}

bool MakeFolder(const std::string &path)
{
    return CreateDirectoryA(Native(path).c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteBytes(const std::string &path, const void *bytes, size_t count)
{
    HANDLE file = CreateFileA(Native(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as a failure too, and the handle is closed either way.
    BOOL ok = WriteFile(file, bytes, (DWORD)count, &written, NULL) && written == count;
    CloseHandle(file);
    return ok;
}

void RemoveFile(const std::string &path)
{
    DeleteFileA(Native(path).c_str());
}

void SetWriteTime(const std::string &path, int serial)
{
    HANDLE file = CreateFileA(Native(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // File times count in units of 100 ns, so 10,000,000 ticks set consecutive serials one second
    // apart. The cast comes before the multiplication because a serial of 100,000,000 would
    // overflow an int.
    ULONGLONG ticks = 130000000000000000ULL + (ULONGLONG)serial * 10000000ULL;
    FILETIME time = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    SetFileTime(file, NULL, NULL, &time);
    CloseHandle(file);
}

void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((Native(path) + "\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            // Every listing holds these two entries; following them would recurse into the same
            // folder or climb to its parent.
            if (name == "." || name == "..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + "\\" + name);
            else
                RemoveFile(path + "\\" + name);
        } while (FindNextFileA(search, &data));
        // The search is closed before the folder is removed, as an open handle can keep it in
        // place, and RemoveDirectoryA takes only an empty folder.
        FindClose(search);
    }
    RemoveDirectoryA(Native(path).c_str());
}

#else
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_root.h"

std::string Native(const std::string &path)
{
    const char *root = getenv("QUVDB_HOST_ROOT"); // set by main
    std::string host = std::string(root != NULL ? root : ".") + "/" + path;
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

bool MakeFolder(const std::string &path)
{
    return mkdir(Native(path).c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteBytes(const std::string &path, const void *bytes, size_t count)
{
    FILE *file = fopen(Native(path).c_str(), "wb");
    if (file == NULL)
        return false;
    bool ok = fwrite(bytes, 1, count, file) == count;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands
    // before ok so that the file is closed even after a failed write.
    return fclose(file) == 0 && ok;
}

void RemoveFile(const std::string &path)
{
    unlink(Native(path).c_str());
}

void SetWriteTime(const std::string &path, int serial)
{
    // Access and write time are both set, one second per serial; the largest serial in use,
    // 100,000,000, gives 1,400,000,000, which still fits an int.
    struct timespec times[2] = {{1300000000 + serial, 0}, {1300000000 + serial, 0}};
    utimensat(AT_FDCWD, Native(path).c_str(), times, 0);
}

void RemoveTree(const std::string &path)
{
    RemoveHostTree(Native(path));
}
#endif
