#include <windows.h>

#include "bench_support.h"
#include "bench_walk.h"

#include <cstring>

#ifdef _WIN32
#include "import_patch.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include "quvdb_host.h"
#endif

namespace {

void WalkFolder(char *folder, size_t length, WALKED *walked)
{
    if (length + 3 > MAX_PATH)
        return;
    strcpy(folder + length, "\\*");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder, &data);
    folder[length] = '\0';
    if (search == INVALID_HANDLE_VALUE)
        return;
    walked->folders++;
    do {
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0)
            continue;
        walked->entries++;
        size_t name = strlen(data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && length + 1 + name < MAX_PATH) {
            folder[length] = '\\';
            strcpy(folder + length + 1, data.cFileName);
            WalkFolder(folder, length + 1 + name, walked);
            folder[length] = '\0';
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
}

#ifndef _WIN32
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
#else
long g_findFirstFileCalls;
HANDLE(WINAPI *g_realFindFirstFile)(LPCSTR, LPWIN32_FIND_DATAA);

HANDLE WINAPI CountedFindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    g_findFirstFileCalls++; // the bench counts on one thread
    return g_realFindFirstFile(pattern, data);
}
#endif

} // namespace

WALKED FindWalk(const std::string &directory)
{
    WALKED walked;
    char folder[MAX_PATH];
    if (directory.size() >= sizeof(folder))
        return walked;
    strcpy(folder, directory.c_str());
    WalkFolder(folder, directory.size(), &walked);
    return walked;
}

#ifdef _WIN32
long BareWalk(const std::string &directory)
{
    return FindWalk(directory).entries;
}

long LibraryFindFirstFileCalls(void (*call)())
{
    void *real = PatchImport("KERNEL32.dll", "FindFirstFileA", reinterpret_cast<void *>(CountedFindFirstFile));
    if (real == NULL)
        return -1;
    g_realFindFirstFile = reinterpret_cast<HANDLE(WINAPI *)(LPCSTR, LPWIN32_FIND_DATAA)>(real);
    g_findFirstFileCalls = 0;
    call();
    long calls = g_findFirstFileCalls;
    PatchImport("KERNEL32.dll", "FindFirstFileA", real);
    return calls;
}
#else
long BareWalk(const std::string &directory)
{
    return WalkHostFolder(Native(directory.substr(3))); // directory starts with "C:\"
}

long LibraryFindFirstFileCalls(void (*call)())
{
    HostLogCalls(1);
    call();
    long calls = 0;
    const char *function, *subject;
    int failed;
    for (int i = 0; HostLoggedCall(i, &function, &subject, &failed); i++)
        calls += strcmp(function, "FindFirstFileA") == 0;
    HostLogCalls(0);
    return calls;
}
#endif
