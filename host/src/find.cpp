/* File search. The last component of the path is the pattern: an exact name,
 * or one with '*' (any run of characters) and '?' (any one character),
 * matched ignoring case; "*.*" matches every name. The folder's entries are
 * matched and returned in the order NTFS keeps them (by upper-cased name),
 * "." and ".." first when they match, except in the root of the drive.
 * Names of 260 bytes or more, and entries that cannot be looked at, are
 * passed over. Open searches are kept in a table so that a bad handle is
 * reported instead of followed, and so tests can count what is left open. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host_internal.h"
#include "quvdb_host.h"

typedef struct FIND_SEARCH {
    char *folder;   /* host path of the folder searched */
    char **names;   /* matching entries, in the order returned */
    size_t count;
    size_t next;    /* index of the next entry to return */
} FIND_SEARCH;

static pthread_mutex_t g_findLock = PTHREAD_MUTEX_INITIALIZER;
static FIND_SEARCH **g_searches;
static size_t g_searchCount;
static size_t g_searchCapacity;

static BOOL IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

static BOOL HasWildcard(const char *pattern)
{
    return strpbrk(pattern, "*?") != NULL;
}

/* '*' matches any run, '?' any one character, the rest ignoring case. As
 * on Wine, a '?' right after a '*' stands for itself (so matches no name). */
static BOOL MatchPattern(const char *pattern, const char *name)
{
    const char *start = pattern;
    const char *star = NULL;
    const char *resume = NULL;
    while (*name) {
        BOOL anyOne = *pattern == '?' && !(pattern > start && pattern[-1] == '*');
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (anyOne || (*pattern != '\0' && HostFoldAscii((unsigned char)*pattern) ==
                                                       HostFoldAscii((unsigned char)*name))) {
            pattern++;
            name++;
        } else if (star != NULL) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return FALSE;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

static int CompareUpperCase(const void *a, const void *b)
{
    const unsigned char *p = *(const unsigned char *const *)a;
    const unsigned char *q = *(const unsigned char *const *)b;
    for (;; p++, q++) {
        int cp = HostFoldAscii(*p), cq = HostFoldAscii(*q);
        /* upper case, as NTFS orders: '_' and the like sort after letters */
        if (cp >= 'a' && cp <= 'z')
            cp -= 'a' - 'A';
        if (cq >= 'a' && cq <= 'z')
            cq -= 'a' - 'A';
        if (cp != cq || cp == 0)
            return cp - cq;
    }
}

static void FreeSearch(FIND_SEARCH *search)
{
    for (size_t i = 0; i < search->count; i++)
        free(search->names[i]);
    free(search->names);
    free(search->folder);
    free(search);
}

static BOOL AddName(FIND_SEARCH *search, size_t *capacity, const char *name)
{
    if (search->count == *capacity) {
        size_t grown = *capacity ? *capacity * 2 : 16;
        char **bigger = (char **)realloc(search->names, grown * sizeof(char *));
        if (bigger == NULL)
            return FALSE;
        search->names = bigger;
        *capacity = grown;
    }
    char *copy = strdup(name);
    if (copy == NULL)
        return FALSE;
    search->names[search->count++] = copy;
    return TRUE;
}

/* "." and "..", when the pattern matches them, go before the sorted names. */
static BOOL PutDotsFirst(FIND_SEARCH *search, const char *pattern)
{
    const char *dots[2];
    size_t count = 0;
    if (MatchPattern(pattern, "."))
        dots[count++] = ".";
    if (MatchPattern(pattern, ".."))
        dots[count++] = "..";
    if (count == 0)
        return TRUE;
    char **names = (char **)malloc((search->count + count) * sizeof(char *));
    if (names == NULL)
        return FALSE;
    for (size_t i = 0; i < count; i++) {
        names[i] = strdup(dots[i]);
        if (names[i] == NULL) {
            while (i > 0)
                free(names[--i]);
            free(names);
            return FALSE;
        }
    }
    if (search->count > 0)
        memcpy(names + count, search->names, search->count * sizeof(char *));
    free(search->names);
    search->names = names;
    search->count += count;
    return TRUE;
}

/* Windows FILETIME: 100-nanosecond steps since 1601-01-01 UTC. */
static FILETIME ToFileTime(long long seconds, long nanoseconds)
{
    const long long kSecondsFrom1601To1970 = 11644473600LL;
    unsigned long long ticks = 0;
    if (seconds >= -kSecondsFrom1601To1970)
        ticks = (unsigned long long)(seconds + kSecondsFrom1601To1970) * 10000000ULL +
                (unsigned long long)nanoseconds / 100ULL;
    FILETIME time;
    time.dwLowDateTime = (DWORD)(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    return time;
}

/* Fills data for entry name of folder; FALSE when it cannot be looked at. */
static BOOL DescribeEntry(const char *folder, const char *name, LPWIN32_FIND_DATAA data)
{
    size_t nameLength = strlen(name);
    if (nameLength >= MAX_PATH)
        return FALSE;
    size_t folderLength = strlen(folder);
    char *path = (char *)malloc(folderLength + nameLength + 2);
    if (path == NULL)
        return FALSE;
    memcpy(path, folder, folderLength);
    path[folderLength] = '/';
    memcpy(path + folderLength + 1, name, nameLength + 1);

    struct statx st;
    int got = statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME |
                        STATX_CTIME | STATX_BTIME,
                    &st);
    if (got != 0 && errno == ENOSYS) {
        /* no statx: the status-change time stands in for the birth time */
        struct stat old;
        got = stat(path, &old);
        memset(&st, 0, sizeof(st));
        st.stx_mode = (unsigned short)old.st_mode;
        st.stx_size = (unsigned long long)old.st_size;
        st.stx_atime.tv_sec = old.st_atim.tv_sec;
        st.stx_atime.tv_nsec = (unsigned)old.st_atim.tv_nsec;
        st.stx_mtime.tv_sec = old.st_mtim.tv_sec;
        st.stx_mtime.tv_nsec = (unsigned)old.st_mtim.tv_nsec;
        st.stx_ctime.tv_sec = old.st_ctim.tv_sec;
        st.stx_ctime.tv_nsec = (unsigned)old.st_ctim.tv_nsec;
    }
    free(path);
    if (got != 0)
        return FALSE;

    memset(data, 0, sizeof(*data));
    BOOL isDirectory = S_ISDIR(st.stx_mode);
    data->dwFileAttributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!isDirectory && !(st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        data->dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN; /* as Wine shows dot files */
    const struct statx_timestamp *born = (st.stx_mask & STATX_BTIME) ? &st.stx_btime : &st.stx_ctime;
    data->ftCreationTime = ToFileTime(born->tv_sec, (long)born->tv_nsec);
    data->ftLastAccessTime = ToFileTime(st.stx_atime.tv_sec, (long)st.stx_atime.tv_nsec);
    data->ftLastWriteTime = ToFileTime(st.stx_mtime.tv_sec, (long)st.stx_mtime.tv_nsec);
    if (!isDirectory) {
        data->nFileSizeHigh = (DWORD)(st.stx_size >> 32);
        data->nFileSizeLow = (DWORD)(st.stx_size & 0xFFFFFFFFu);
    }
    memcpy(data->cFileName, name, nameLength + 1);
    return TRUE;
}

/* The next entry of search that can be described; FALSE at the end. */
static BOOL TakeNextEntry(FIND_SEARCH *search, LPWIN32_FIND_DATAA data)
{
    while (search->next < search->count) {
        const char *name = search->names[search->next++];
        if (DescribeEntry(search->folder, name, data))
            return TRUE;
    }
    return FALSE;
}

static BOOL RegisterSearch(FIND_SEARCH *search)
{
    pthread_mutex_lock(&g_findLock);
    BOOL added = TRUE;
    if (g_searchCount == g_searchCapacity) {
        size_t grown = g_searchCapacity ? g_searchCapacity * 2 : 16;
        FIND_SEARCH **bigger = (FIND_SEARCH **)realloc(g_searches, grown * sizeof(FIND_SEARCH *));
        if (bigger == NULL) {
            added = FALSE;
        } else {
            g_searches = bigger;
            g_searchCapacity = grown;
        }
    }
    if (added)
        g_searches[g_searchCount++] = search;
    pthread_mutex_unlock(&g_findLock);
    return added;
}

/* Looks the handle up; with remove, takes it out of the table. */
static FIND_SEARCH *LookUpSearch(HANDLE handle, BOOL remove)
{
    FIND_SEARCH *found = NULL;
    pthread_mutex_lock(&g_findLock);
    for (size_t i = 0; i < g_searchCount; i++) {
        if (g_searches[i] == (FIND_SEARCH *)handle) {
            found = g_searches[i];
            if (remove)
                g_searches[i] = g_searches[--g_searchCount];
            break;
        }
    }
    pthread_mutex_unlock(&g_findLock);
    return found;
}

static BOOL IsDriveRoot(const HOST_PATH *folder)
{
    return strcmp(folder->windows, "C:\\") == 0;
}

static HANDLE FailSearch(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    if (HostFaultOf(HOST_TARGET_FIND_FIRST_FILE) == FAULT_FAIL)
        return FailSearch(ERROR_FILE_NOT_FOUND);
    if (lpFileName == NULL || lpFileName[0] == '\0' || lpFindFileData == NULL)
        return FailSearch(lpFileName && lpFileName[0] == '\0' ? ERROR_PATH_NOT_FOUND
                                                               : ERROR_INVALID_PARAMETER);
    size_t length = strlen(lpFileName);
    if (IsSeparator(lpFileName[length - 1]))
        return FailSearch(ERROR_FILE_NOT_FOUND); /* "FOLDER\" names no entry */
    HOST_PATH folder;
    char *pattern = NULL;
    DWORD error = 0;
    if (!HostMapSearchPath(lpFileName, &folder, &pattern, &error))
        return FailSearch(error);
    if (pattern[0] == '\0' || strpbrk(pattern, "<>:\"|") != NULL) {
        HostFreePath(&folder);
        free(pattern);
        return FailSearch(ERROR_FILE_NOT_FOUND);
    }

    struct stat st;
    if (stat(folder.host, &st) != 0 || !S_ISDIR(st.st_mode)) {
        /* a file where a folder should be is a bad name, as on Wine */
        BOOL exists = stat(folder.host, &st) == 0;
        HostFreePath(&folder);
        free(pattern);
        return FailSearch(exists ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    }
    FIND_SEARCH *search = (FIND_SEARCH *)calloc(1, sizeof(FIND_SEARCH));
    DIR *dir = search ? opendir(folder.host) : NULL;
    BOOL ok = dir != NULL;
    size_t capacity = 0;
    if (ok) {
        const char *match = strcmp(pattern, "*.*") == 0 ? "*" : pattern;
        BOOL wild = HasWildcard(match);
        struct dirent *entry;
        while (ok && (entry = readdir(dir)) != NULL) {
            const char *name = entry->d_name;
            BOOL dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
            if (dots)
                continue; /* put first below, as Windows returns them */
            BOOL hit = wild ? MatchPattern(match, name)
                            : HostEqualNoCase(name, strlen(name), match, strlen(match));
            if (hit)
                ok = AddName(search, &capacity, name);
        }
        closedir(dir);
        if (ok && search->count > 1)
            qsort(search->names, search->count, sizeof(char *), CompareUpperCase);
        if (ok && wild && !IsDriveRoot(&folder))
            ok = PutDotsFirst(search, match);
    }
    free(pattern);
    if (search == NULL) {
        HostFreePath(&folder);
        return FailSearch(ERROR_NOT_ENOUGH_MEMORY);
    }
    search->folder = folder.host;
    free(folder.windows);
    if (!ok) {
        FreeSearch(search);
        return FailSearch(dir == NULL ? ERROR_FILE_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!TakeNextEntry(search, lpFindFileData)) {
        FreeSearch(search);
        return FailSearch(ERROR_FILE_NOT_FOUND);
    }
    if (!RegisterSearch(search)) {
        FreeSearch(search);
        return FailSearch(ERROR_NOT_ENOUGH_MEMORY);
    }
    return (HANDLE)search;
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    FIND_SEARCH *search = LookUpSearch(hFindFile, FALSE);
    if (search == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpFindFileData == NULL) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (!TakeNextEntry(search, lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile)
{
    FIND_SEARCH *search = LookUpSearch(hFindFile, TRUE);
    if (search == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FreeSearch(search);
    return TRUE;
}

extern "C" int HostOpenSearchHandles(void)
{
    pthread_mutex_lock(&g_findLock);
    int count = (int)g_searchCount;
    pthread_mutex_unlock(&g_findLock);
    return count;
}
