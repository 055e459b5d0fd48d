// GetResDLLName and GetPrinterDB against one bare walk of the same driver
// tree (host: readdir and one fstatat per entry relative to the open folder,
// and also `find ROOT -iname`; Windows: a FindFirstFileA/FindNextFileA walk),
// at 1,000, 10,000 and 50,000 files; and GetPrinterDB over a tree of 500
// versioned copies of its module, where each copy's version is read.
#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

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
// What a caller that lists the whole tree does at the least.
long BareWalk(const std::string &folder)
{
    return FindWalk(folder);
}
#else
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
