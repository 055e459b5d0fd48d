/* File search. The last component of the path is the pattern: an exact name,
 * or one with '*' (any run of characters) and '?' (any one character),
 * matched ignoring case; "*.*" matches every name. The folder's entries are
 * matched and returned in the order NTFS keeps them (by upper-cased name),
 * "." and ".." first when they match, except in the root of the drive.
 * Names of 260 bytes or more, and entries that cannot be looked at (a link
 * to nothing, a loop of links), are passed over. A link to a folder is
 * marked as a reparse point, as Wine marks it. Open searches are kept in a
 * table so that a bad handle is reported instead of followed, and so tests
 * can count what is left open. A search keeps its folder open and looks at
 * each entry relative to it when the entry is returned, so no entry's path
 * is walked again from the root. As with kernel32, a handle may be used from
 * many threads at once: each search has a lock of its own for its place in
 * the listing, and a count of the calls using it, so a FindClose on one
 * thread while another is in FindNextFileA frees the search only when that
 * call is done. A name without wildcards yields one entry at most, as on
 * Wine: the name as given when it exists (the folder is not read), else the
 * first in byte order of those that equal it ignoring case. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "quvdb_host.h"

typedef struct FIND_SEARCH {
    pthread_mutex_t lock;  /* held while an entry is taken */
    int references;        /* the table's and each call's; under its shard's lock */
    int folder;            /* the folder searched, open */
    char *where;           /* its Windows path, for the test hooks' call log */
    char *text;            /* the matching names, each ended by a NUL */
    size_t textLength;
    size_t textCapacity;
    const char **names;    /* into text (or static "." and ".."), in the order returned */
    size_t count;
    size_t next;           /* index of the next entry to return */
} FIND_SEARCH;

/* The open searches, spread over shards by their address, each with its
 * own lock: every FindNextFileA looks its handle up, and threads walking
 * their own trees then seldom meet on one lock. */
enum { kSearchShards = 64 };
typedef struct SEARCH_SHARD {
    pthread_mutex_t lock;
    FIND_SEARCH **searches;
    size_t count;
    size_t capacity;
} SEARCH_SHARD;
static SEARCH_SHARD g_shards[kSearchShards];
static pthread_once_t g_shardsMade = PTHREAD_ONCE_INIT;

static void MakeShards(void)
{
    for (int i = 0; i < kSearchShards; i++)
        pthread_mutex_init(&g_shards[i].lock, NULL);
}

static SEARCH_SHARD *ShardOf(const void *handle)
{
    pthread_once(&g_shardsMade, MakeShards);
    /* blocks from the allocator are 16-byte aligned: the bits above vary */
    return &g_shards[((UINT_PTR)handle >> 4) % kSearchShards];
}

static BOOL HasWildcard(const char *pattern)
{
    return strpbrk(pattern, "*?") != NULL;
}

/* By character: a trail byte 0x5C is no separator. */
static BOOL EndsInSeparator(UINT codePage, const char *path)
{
    BOOL separator = FALSE;
    for (size_t step; *path != '\0'; path += step) {
        step = (BYTE)*path < 0x80 ? 1 : HostCharLength(codePage, path); /* no lead byte below 0x80 */
        separator = step == 1 && HostIsSeparator(*path);
    }
    return separator;
}

/* '*' matches any run, '?' any one character (a double-byte one too), the
 * rest ignoring case. As on Wine, a '?' right after a '*' stands for itself
 * (so matches no name). */
static BOOL MatchPattern(UINT codePage, const char *pattern, const char *name)
{
    const char *start = pattern;
    const char *star = NULL;
    const char *resume = NULL;
    while (*name) {
        BOOL anyOne = *pattern == '?' && !(pattern > start && pattern[-1] == '*');
        size_t nameStep = HostCharLength(codePage, name);
        size_t patternStep = HostCharLength(codePage, pattern);
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (anyOne || (*pattern != '\0' &&
                              HostEqualNoCase(codePage, pattern, patternStep, name, nameStep))) {
            pattern += patternStep;
            name += nameStep;
        } else if (star != NULL) {
            pattern = star + 1;
            resume += HostCharLength(codePage, resume);
            name = resume;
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
        if (*p == *q) {
            if (*p == '\0')
                return 0;
            continue; /* equal bytes fold alike */
        }
        /* upper case, as NTFS orders: '_' and the like sort after letters */
        int cp = *p, cq = *q;
        if (cp >= 'a' && cp <= 'z')
            cp -= 'a' - 'A';
        if (cq >= 'a' && cq <= 'z')
            cq -= 'a' - 'A';
        if (cp != cq || cp == 0)
            return cp - cq;
    }
}

static int CompareBytes(const void *a, const void *b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

static void FreeSearch(FIND_SEARCH *search)
{
    pthread_mutex_destroy(&search->lock);
    if (search->folder >= 0)
        close(search->folder);
    free(search->where);
    free(search->names);
    free(search->text);
    free(search);
}

static BOOL AddName(FIND_SEARCH *search, const char *name, size_t length)
{
    char *bigger = (char *)HostGrow(search->text, &search->textCapacity, search->textLength + length + 1, 1, 1024);
    if (bigger == NULL)
        return FALSE;
    search->text = bigger;
    memcpy(search->text + search->textLength, name, length + 1);
    search->textLength += length + 1;
    search->count++;
    return TRUE;
}

/* A folder's few names are sorted in place by insertion, which costs less
 * than qsort's merging for them; both keep names that compare equal in the
 * order the folder gave them. */
static void SortNames(const char **names, size_t count, int (*compare)(const void *, const void *))
{
    if (count > 32) {
        qsort(names, count, sizeof(char *), compare);
        return;
    }
    for (size_t i = 1; i < count; i++) {
        const char *name = names[i];
        size_t j = i;
        for (; j > 0 && compare(&names[j - 1], &name) > 0; j--)
            names[j] = names[j - 1];
        names[j] = name;
    }
}

/* The order of the names gathered: "." and "..", when the pattern matches
 * them, before the names sorted as NTFS keeps them. */
static BOOL OrderNames(UINT codePage, FIND_SEARCH *search, const char *pattern, BOOL withDots,
                       int (*compare)(const void *, const void *))
{
    const char *dots[2];
    size_t dotCount = 0;
    if (withDots && MatchPattern(codePage, pattern, "."))
        dots[dotCount++] = ".";
    if (withDots && MatchPattern(codePage, pattern, ".."))
        dots[dotCount++] = "..";
    size_t total = search->count + dotCount;
    search->names = (const char **)malloc((total ? total : 1) * sizeof(char *));
    if (search->names == NULL)
        return FALSE;
    for (size_t i = 0; i < dotCount; i++)
        search->names[i] = dots[i];
    const char *name = search->text;
    for (size_t i = 0; i < search->count; i++) {
        search->names[dotCount + i] = name;
        name += strlen(name) + 1;
    }
    SortNames(search->names + dotCount, search->count, compare);
    search->count = total;
    return TRUE;
}

/* Windows FILETIME: 100-nanosecond steps since 1601-01-01 UTC. */
static FILETIME ToFileTime(long long seconds, long nanoseconds)
{
    const long long kSecondsFrom1601To1970 = 11644473600LL;
    unsigned long long ticks = 0;
    if (seconds >= -kSecondsFrom1601To1970)
        ticks = (unsigned long long)(seconds + kSecondsFrom1601To1970) * 10000000ULL +
                (unsigned)nanoseconds / 100u; /* below 10^9: 32-bit arithmetic */
    FILETIME time;
    time.dwLowDateTime = (DWORD)(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = (DWORD)(ticks >> 32);
    return time;
}

/* Fills data for entry name of the open folder; FALSE when it cannot be
 * looked at. */
static BOOL DescribeEntry(int folder, const char *name, LPWIN32_FIND_DATAA data)
{
    size_t nameLength = strlen(name);
    if (nameLength >= MAX_PATH)
        return FALSE;
    /* "." is the open folder itself: no lookup */
    BOOL self = name[0] == '.' && name[1] == '\0';
    struct statx st;
    int got = statx(folder, self ? "" : name, AT_STATX_SYNC_AS_STAT | (self ? AT_EMPTY_PATH : 0),
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME |
                        STATX_CTIME | STATX_BTIME,
                    &st);
    if (got != 0 && errno == ENOSYS) {
        /* no statx: the status-change time stands in for the birth time */
        struct stat old;
        got = self ? fstat(folder, &old) : fstatat(folder, name, &old, 0);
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
    if (got != 0)
        return FALSE;
    /* Every field is set; of the two names only the text and its NUL are
     * written, as on Wine (clearing all 320 bytes for every entry cost more
     * than the rest of this function). */
    BOOL isDirectory = S_ISDIR(st.stx_mode);
    data->dwFileAttributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    /* As on Wine, a symbolic link to a folder is a reparse point beside its
     * target's attributes; a link to a file reads as the file. Only folders
     * are looked at again: they are few. */
    struct stat link;
    if (isDirectory && !self && fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode))
        data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!isDirectory && !(st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        data->dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN; /* as Wine shows dot files */
    const struct statx_timestamp *born = (st.stx_mask & STATX_BTIME) ? &st.stx_btime : &st.stx_ctime;
    data->ftCreationTime = ToFileTime(born->tv_sec, (long)born->tv_nsec);
    data->ftLastAccessTime = ToFileTime(st.stx_atime.tv_sec, (long)st.stx_atime.tv_nsec);
    data->ftLastWriteTime = ToFileTime(st.stx_mtime.tv_sec, (long)st.stx_mtime.tv_nsec);
    data->nFileSizeHigh = isDirectory ? 0 : (DWORD)(st.stx_size >> 32);
    data->nFileSizeLow = isDirectory ? 0 : (DWORD)(st.stx_size & 0xFFFFFFFFu);
    data->dwReserved0 = 0;
    data->dwReserved1 = 0;
    memcpy(data->cFileName, name, nameLength + 1);
    data->cAlternateFileName[0] = '\0';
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
    SEARCH_SHARD *shard = ShardOf(search);
    pthread_mutex_lock(&shard->lock);
    FIND_SEARCH **bigger =
        (FIND_SEARCH **)HostGrow(shard->searches, &shard->capacity, shard->count + 1, sizeof(FIND_SEARCH *), 16);
    BOOL added = bigger != NULL;
    if (added) {
        shard->searches = bigger;
        shard->searches[shard->count++] = search;
    }
    pthread_mutex_unlock(&shard->lock);
    return added;
}

/* Looks the handle up and takes a reference to it, or with remove takes
 * it out of the table (the caller then holds the table's reference). */
static FIND_SEARCH *LookUpSearch(HANDLE handle, BOOL remove)
{
    FIND_SEARCH *found = NULL;
    SEARCH_SHARD *shard = ShardOf(handle);
    pthread_mutex_lock(&shard->lock);
    for (size_t i = 0; i < shard->count; i++) {
        if (shard->searches[i] == (FIND_SEARCH *)handle) {
            found = shard->searches[i];
            if (remove)
                shard->searches[i] = shard->searches[--shard->count];
            else
                found->references++;
            break;
        }
    }
    pthread_mutex_unlock(&shard->lock);
    return found;
}

/* Gives back a reference; the last one frees the search. */
static void ReleaseSearch(FIND_SEARCH *search)
{
    /* Under the shard's lock, as the count is taken: the one that frees
     * the search comes after every other's use of it. */
    SEARCH_SHARD *shard = ShardOf(search);
    pthread_mutex_lock(&shard->lock);
    BOOL last = --search->references == 0;
    pthread_mutex_unlock(&shard->lock);
    if (last)
        FreeSearch(search);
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

/* Opens the folder of a search, mapped by the names as given: that path
 * (the common case, no lookup), else the one resolved component by
 * component. On failure the error says why: no such folder, a file where
 * the folder should be, or a folder that cannot be read. */
static int OpenSearchFolder(LPCSTR fileName, HOST_PATH *folder, DWORD *error)
{
    int fd = open(folder->host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    char *pattern = NULL;
    HostFreePath(folder);
    if (!HostMapSearchPath(fileName, FALSE, folder, &pattern, error))
        return -1;
    free(pattern);
    fd = open(folder->host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    struct stat st;
    if (stat(folder->host, &st) != 0)
        *error = ERROR_PATH_NOT_FOUND;
    else if (!S_ISDIR(st.st_mode))
        *error = ERROR_INVALID_NAME; /* a file where a folder should be, as on Wine */
    else
        *error = ERROR_FILE_NOT_FOUND;
    return -1;
}

/* Gathers the names of the open folder that match; FALSE when out of
 * memory or the folder cannot be read. */
static BOOL ReadMatchingNames(UINT codePage, FIND_SEARCH *search, const char *match, BOOL wild,
                              DWORD *error)
{
    size_t matchLength = strlen(match);
    BOOL matchAll = strcmp(match, "*") == 0;
    char buffer[16384];
    for (;;) {
        ssize_t got = getdents64(search->folder, buffer, sizeof(buffer));
        if (got == 0)
            return TRUE;
        if (got < 0) {
            *error = ERROR_FILE_NOT_FOUND;
            return FALSE;
        }
        for (ssize_t at = 0; at < got;) {
            const struct dirent64 *entry = (const struct dirent64 *)(buffer + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue; /* put first later, as Windows returns them */
            size_t length = strlen(name);
            BOOL hit = matchAll ||
                       (wild ? MatchPattern(codePage, match, name)
                             : HostEqualNoCase(codePage, name, length, match, matchLength));
            if (hit && !AddName(search, name, length)) {
                *error = ERROR_NOT_ENOUGH_MEMORY;
                return FALSE;
            }
        }
    }
}

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    if (HostFaultOfCall(FAULT_CALL_FIND_FIRST_FILE, lpFileName, NULL) == FAULT_FAIL)
        return FailSearch(ERROR_FILE_NOT_FOUND);
    if (lpFileName == NULL || lpFileName[0] == '\0' || lpFindFileData == NULL)
        return FailSearch(lpFileName && lpFileName[0] == '\0' ? ERROR_PATH_NOT_FOUND
                                                               : ERROR_INVALID_PARAMETER);
    UINT codePage = HostCodePage();
    if (EndsInSeparator(codePage, lpFileName))
        return FailSearch(ERROR_FILE_NOT_FOUND); /* "FOLDER\" names no entry */
    HOST_PATH folder;
    char *pattern = NULL;
    DWORD error = 0;
    if (!HostMapSearchPath(lpFileName, TRUE, &folder, &pattern, &error))
        return FailSearch(error);
    FIND_SEARCH *search = NULL;
    if (pattern[0] == '\0' || HostFindChar(codePage, pattern, strlen(pattern), "<>:\"|") != NULL) {
        error = ERROR_FILE_NOT_FOUND;
    } else {
        search = (FIND_SEARCH *)calloc(1, sizeof(FIND_SEARCH));
        if (search == NULL)
            error = ERROR_NOT_ENOUGH_MEMORY;
        else {
            pthread_mutex_init(&search->lock, NULL);
            search->references = 1; /* the table's, once registered */
            search->where = strdup(folder.windows);
            search->folder = OpenSearchFolder(lpFileName, &folder, &error);
        }
    }
    if (search == NULL || search->folder < 0) {
        free(pattern);
        HostFreePath(&folder);
        if (search != NULL)
            FreeSearch(search);
        return FailSearch(error);
    }
    const char *match = strcmp(pattern, "*.*") == 0 ? "*" : pattern;
    BOOL wild = HasWildcard(match);
    BOOL found = FALSE;
    if (!wild && DescribeEntry(search->folder, match, lpFindFileData)) {
        /* the exact name exists: it alone is the answer */
        found = TRUE;
    } else {
        /* A name, not a pattern, is looked up as a path component is: of
         * the names that equal it ignoring case, the first in byte order
         * is the one entry returned. */
        BOOL ok = ReadMatchingNames(codePage, search, match, wild, &error) &&
                  OrderNames(codePage, search, match, wild && !IsDriveRoot(&folder),
                             wild ? CompareUpperCase : CompareBytes);
        if (!ok) {
            free(pattern);
            HostFreePath(&folder);
            FreeSearch(search);
            return FailSearch(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        }
        found = TakeNextEntry(search, lpFindFileData);
        if (!wild)
            search->next = search->count;
    }
    free(pattern);
    HostFreePath(&folder);
    if (!found) {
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
    DWORD error = 0;
    if (lpFindFileData == NULL) {
        error = ERROR_NOACCESS;
    } else {
        /* The hook before the lock: an action it runs may use this handle.
         * The folder's name never changes once the search is made. The
         * call log names the entry this search returned last, whatever the
         * caller's buffer holds now. */
        pthread_mutex_lock(&search->lock);
        const char *previous = search->next > 0 ? search->names[search->next - 1] : "";
        pthread_mutex_unlock(&search->lock);
        if (HostFaultOfCall(FAULT_CALL_FIND_NEXT_FILE, search->where, previous) == FAULT_FAIL) {
            error = ERROR_NOT_ENOUGH_MEMORY; /* a listing that breaks off, not one that ends */
        } else {
            pthread_mutex_lock(&search->lock);
            if (!TakeNextEntry(search, lpFindFileData))
                error = ERROR_NO_MORE_FILES;
            pthread_mutex_unlock(&search->lock);
        }
    }
    ReleaseSearch(search);
    if (error != 0) {
        SetLastError(error);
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
    ReleaseSearch(search);
    return TRUE;
}

extern "C" int HostOpenSearchHandles(void)
{
    int count = 0;
    pthread_once(&g_shardsMade, MakeShards);
    for (int i = 0; i < kSearchShards; i++) {
        SEARCH_SHARD *shard = &g_shards[i];
        pthread_mutex_lock(&shard->lock);
        count += (int)shard->count;
        pthread_mutex_unlock(&shard->lock);
    }
    return count;
}
