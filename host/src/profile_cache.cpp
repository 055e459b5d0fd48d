/* Parsed INI files kept while the file on disk is the same one: same device
 * and inode, same size, same modification and change times to the
 * nanosecond (a change of its permissions is seen), and while
 * the ANSI code page it was parsed in is the current one. One lock
 * covers the cache from ProfileAcquire to ProfileUnacquire. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "profile.h"

typedef struct PROFILE_CACHE_ENTRY {
    char *hostPath;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    PROFILE_FILE file;
} PROFILE_CACHE_ENTRY;

enum { kCacheEntries = 8 };
static PROFILE_CACHE_ENTRY g_cache[kCacheEntries];
static unsigned g_nextVictim;
static pthread_mutex_t g_cacheLock = PTHREAD_MUTEX_INITIALIZER;

static BOOL SameFile(const PROFILE_CACHE_ENTRY *entry, const char *hostPath, const struct stat *st)
{
    return entry->hostPath != NULL && strcmp(entry->hostPath, hostPath) == 0 &&
           entry->device == st->st_dev && entry->inode == st->st_ino &&
           entry->size == st->st_size && entry->modified.tv_sec == st->st_mtim.tv_sec &&
           entry->modified.tv_nsec == st->st_mtim.tv_nsec &&
           entry->changed.tv_sec == st->st_ctim.tv_sec && entry->changed.tv_nsec == st->st_ctim.tv_nsec &&
           entry->file.codePage == HostCodePage();
}

static char *ReadAll(int fd, size_t hint, size_t *count)
{
    size_t capacity = hint + 1;
    char *bytes = (char *)malloc(capacity);
    size_t used = 0;
    while (bytes != NULL) {
        if (used == capacity) {
            char *grown = (char *)realloc(bytes, capacity * 2);
            if (grown == NULL)
                break;
            bytes = grown;
            capacity *= 2;
        }
        ssize_t got = read(fd, bytes + used, capacity - used);
        if (got < 0)
            break;
        if (got == 0) {
            *count = used;
            return bytes;
        }
        used += (size_t)got;
    }
    free(bytes);
    return NULL;
}

static void ClearEntry(PROFILE_CACHE_ENTRY *entry)
{
    free(entry->hostPath);
    entry->hostPath = NULL;
    ProfileRelease(&entry->file);
}

/* A file that does not exist in a folder that does reads as an empty file,
 * as on Windows, where only a file that cannot be opened for another reason
 * (a missing folder, a directory) is no file at all. */
static const PROFILE_SECTION g_emptySection = {{"", 0}, 0, 0};
static const PROFILE_FILE g_emptyFile = {0, NULL, 0, (PROFILE_SECTION *)&g_emptySection, 1, NULL, 0, NULL, 0, NULL};

const PROFILE_FILE *ProfileAcquire(const char *hostPath, DWORD *openError)
{
    pthread_mutex_lock(&g_cacheLock);
    *openError = 0;
    // A file kept and unchanged answers from one stat; anything else (a
    // new or changed file, no file, not a regular file) is opened, so its
    // errors come from the open as before.
    struct stat st;
    if (stat(hostPath, &st) == 0 && S_ISREG(st.st_mode)) {
        for (int i = 0; i < kCacheEntries; i++) {
            if (SameFile(&g_cache[i], hostPath, &st))
                return &g_cache[i].file;
        }
    }
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        *openError = HostMissingFileError(hostPath);
        if (*openError == ERROR_FILE_NOT_FOUND)
            return &g_emptyFile;
        pthread_mutex_unlock(&g_cacheLock);
        return NULL;
    }
    PROFILE_CACHE_ENTRY *slot = NULL;
    for (int i = 0; i < kCacheEntries; i++) {
        if (SameFile(&g_cache[i], hostPath, &st)) {
            close(fd);
            return &g_cache[i].file;
        }
        if (slot == NULL && g_cache[i].hostPath != NULL && strcmp(g_cache[i].hostPath, hostPath) == 0)
            slot = &g_cache[i];
    }
    size_t count = 0;
    char *bytes = ReadAll(fd, (size_t)st.st_size, &count);
    close(fd);
    char *pathCopy = strdup(hostPath);
    PROFILE_FILE parsed;
    if (bytes == NULL || pathCopy == NULL || !ProfileParse(bytes, count, &parsed)) {
        free(bytes);
        free(pathCopy);
        *openError = ERROR_NOT_ENOUGH_MEMORY;
        pthread_mutex_unlock(&g_cacheLock);
        return NULL;
    }
    if (slot == NULL) {
        for (int i = 0; i < kCacheEntries && slot == NULL; i++) {
            if (g_cache[i].hostPath == NULL)
                slot = &g_cache[i];
        }
    }
    if (slot == NULL)
        slot = &g_cache[g_nextVictim++ % kCacheEntries];
    ClearEntry(slot);
    slot->hostPath = pathCopy;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->size = st.st_size;
    slot->modified = st.st_mtim;
    slot->changed = st.st_ctim;
    slot->file = parsed;
    return &slot->file;
}

void ProfileUnacquire(const PROFILE_FILE *file)
{
    (void)file;
    pthread_mutex_unlock(&g_cacheLock);
}
