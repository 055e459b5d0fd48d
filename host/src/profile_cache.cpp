/* Parsed INI files kept while the file on disk is the same one: same device
 * and inode, same size, same modification and change times to the
 * nanosecond (a change of its permissions is seen), and while
 * the ANSI code page it was parsed in is the current one.
 *
 * Many threads may read at once. A parse, once made, is never changed: each
 * reader holds a reference to the one it was given, so a file rewritten and
 * parsed again by another thread replaces the kept parse for later readers
 * while the old one lives on until its last reader is done. The lock covers
 * the table and the reference counts only; files are read and parsed
 * outside it. A parse whose file changed while it was read (the file's
 * status after the read differs from that before, or the bytes read are not
 * its size) is given to its reader alone and not kept: its bytes may be of
 * no one version of the file, and its identity would not tell it apart. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "profile.h"

/* A parse and its readers. The file comes first, so the pointer handed
 * out is the parse's own. */
typedef struct SHARED_PROFILE {
    PROFILE_FILE file;
    int references; /* the table's, if kept, and each reader's; under g_cacheLock */
} SHARED_PROFILE;

typedef struct PROFILE_CACHE_ENTRY {
    char *hostPath;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    SHARED_PROFILE *parse;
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
           entry->parse->file.codePage == HostCodePage();
}

static char *ReadAll(int fd, size_t hint, size_t *count)
{
    char *bytes = NULL;
    size_t capacity = 0, used = 0;
    for (;;) {
        /* room for one byte more than the file held when it was opened: a
         * read that gives 0 there shows the end without a second block */
        char *grown = (char *)HostGrow(bytes, &capacity, used + 1, 1, hint + 1);
        if (grown == NULL)
            break;
        bytes = grown;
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

/* Under g_cacheLock: gives back one reference; TRUE when it was the last,
 * and the caller then frees the parse with FreeParse, outside the lock. */
static BOOL DropReference(SHARED_PROFILE *parse)
{
    return --parse->references == 0;
}

static void FreeParse(SHARED_PROFILE *parse)
{
    if (parse == NULL)
        return;
    ProfileRelease(&parse->file);
    free(parse);
}

static BOOL SameStatus(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
           a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

/* Under g_cacheLock: the kept parse of the file, with a reference taken for
 * the caller; NULL when none is kept. */
static SHARED_PROFILE *TakeKept(const char *hostPath, const struct stat *st)
{
    for (int i = 0; i < kCacheEntries; i++) {
        if (SameFile(&g_cache[i], hostPath, st)) {
            g_cache[i].parse->references++;
            return g_cache[i].parse;
        }
    }
    return NULL;
}

/* Under g_cacheLock: keeps parse (its table reference already counted) for
 * the file, in the place of an older parse of the same path, else a free
 * entry, else the next in turn. Returns the parse it pushed out when that
 * had no reader left, for the caller to free outside the lock. */
static SHARED_PROFILE *Keep(char *pathCopy, const struct stat *st, SHARED_PROFILE *parse)
{
    PROFILE_CACHE_ENTRY *slot = NULL;
    for (int i = 0; i < kCacheEntries && slot == NULL; i++) {
        if (g_cache[i].hostPath != NULL && strcmp(g_cache[i].hostPath, pathCopy) == 0)
            slot = &g_cache[i];
    }
    for (int i = 0; i < kCacheEntries && slot == NULL; i++) {
        if (g_cache[i].hostPath == NULL)
            slot = &g_cache[i];
    }
    if (slot == NULL)
        slot = &g_cache[g_nextVictim++ % kCacheEntries];
    SHARED_PROFILE *old = slot->parse;
    free(slot->hostPath);
    slot->hostPath = pathCopy;
    slot->device = st->st_dev;
    slot->inode = st->st_ino;
    slot->size = st->st_size;
    slot->modified = st->st_mtim;
    slot->changed = st->st_ctim;
    slot->parse = parse;
    return old != NULL && DropReference(old) ? old : NULL;
}

/* A file that does not exist in a folder that does reads as an empty file,
 * as on Windows, where only a file that cannot be opened for another reason
 * (a missing folder, a directory) is no file at all. Shared by every reader,
 * never counted nor freed. */
static const PROFILE_SECTION g_emptySection = {{"", 0}, 0, 0};
static const PROFILE_FILE g_emptyFile = {0, NULL, 0, (PROFILE_SECTION *)&g_emptySection, 1, NULL, 0, NULL, 0, NULL};

const PROFILE_FILE *ProfileAcquire(const char *hostPath, DWORD *openError)
{
    *openError = 0;
    // A file kept and unchanged answers from one stat; anything else (a
    // new or changed file, no file, not a regular file) is opened, so its
    // errors come from the open as before.
    struct stat st;
    if (stat(hostPath, &st) == 0 && S_ISREG(st.st_mode)) {
        pthread_mutex_lock(&g_cacheLock);
        SHARED_PROFILE *kept = TakeKept(hostPath, &st);
        pthread_mutex_unlock(&g_cacheLock);
        if (kept != NULL)
            return &kept->file;
    }
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        *openError = HostMissingFileError(hostPath);
        return *openError == ERROR_FILE_NOT_FOUND ? &g_emptyFile : NULL;
    }
    pthread_mutex_lock(&g_cacheLock);
    SHARED_PROFILE *kept = TakeKept(hostPath, &st);
    pthread_mutex_unlock(&g_cacheLock);
    if (kept != NULL) {
        close(fd);
        return &kept->file;
    }
    size_t count = 0;
    char *bytes = ReadAll(fd, (size_t)st.st_size, &count);
    struct stat after;
    BOOL steady = fstat(fd, &after) == 0 && SameStatus(&st, &after) && count == (size_t)st.st_size;
    close(fd);
    char *pathCopy = steady ? strdup(hostPath) : NULL;
    SHARED_PROFILE *parse = (SHARED_PROFILE *)calloc(1, sizeof(SHARED_PROFILE));
    if (bytes == NULL || parse == NULL || (steady && pathCopy == NULL) ||
        !ProfileParse(bytes, count, &parse->file)) {
        free(bytes);
        free(pathCopy);
        free(parse);
        *openError = ERROR_NOT_ENOUGH_MEMORY;
        return NULL;
    }
    parse->references = 1; /* the caller's */
    if (!steady)
        return &parse->file;
    parse->references++; /* the table's */
    pthread_mutex_lock(&g_cacheLock);
    SHARED_PROFILE *pushedOut = Keep(pathCopy, &st, parse);
    pthread_mutex_unlock(&g_cacheLock);
    FreeParse(pushedOut);
    return &parse->file;
}

void ProfileUnacquire(const PROFILE_FILE *file)
{
    if (file == NULL || file == &g_emptyFile)
        return;
    SHARED_PROFILE *parse = (SHARED_PROFILE *)file; /* the file is its first member */
    pthread_mutex_lock(&g_cacheLock);
    BOOL last = DropReference(parse);
    pthread_mutex_unlock(&g_cacheLock);
    if (last)
        FreeParse(parse);
}
