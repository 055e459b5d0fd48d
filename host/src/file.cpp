/* Files opened for reading: CreateFileA (GENERIC_READ, OPEN_EXISTING, an
 * existing regular file only), ReadFile at the file's own position or, with
 * an OVERLAPPED, at its offset (the handle is synchronous: the position then
 * moves past what was read, as on Windows), and CloseHandle of such a
 * handle. A read that starts at or past the end reads nothing: with an
 * OVERLAPPED it fails with ERROR_HANDLE_EOF, without one it succeeds, as
 * the functions' documentation says. Open handles are kept in a table, so
 * that a bad handle is refused instead of followed and tests can count what
 * is left open. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "quvdb_host.h"

typedef struct OPEN_FILE {
    int fd;
    char *where;         /* its Windows path, for the test hooks' call log */
    unsigned long long position;
} OPEN_FILE;

static OPEN_FILE **g_files;
static size_t g_fileCount, g_fileCapacity;
static pthread_mutex_t g_filesLock = PTHREAD_MUTEX_INITIALIZER;

/* The index of file in the table; g_fileCount when it is not there. */
static size_t IndexOf(const void *file)
{
    size_t i = 0;
    while (i < g_fileCount && g_files[i] != file)
        i++;
    return i;
}

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)dwFlagsAndAttributes;
    (void)hTemplateFile;
    if (HostFaultOfCall(FAULT_CALL_CREATE_FILE, lpFileName, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (dwDesiredAccess != (DWORD)GENERIC_READ || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    HOST_PATH mapped;
    DWORD error = 0;
    if (lpFileName == NULL || !HostMapPath(lpFileName, &mapped, &error)) {
        SetLastError(lpFileName == NULL ? ERROR_INVALID_PARAMETER : error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    int fd = open(mapped.host, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        /* A folder cannot be opened as a file: Windows says access denied. */
        error = fd >= 0 ? ERROR_ACCESS_DENIED : HostMissingFileError(mapped.host);
        if (fd >= 0)
            close(fd);
        HostFreePath(&mapped);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    OPEN_FILE *file = (OPEN_FILE *)calloc(1, sizeof(OPEN_FILE));
    char *where = strdup(mapped.windows);
    HostFreePath(&mapped);
    pthread_mutex_lock(&g_filesLock);
    OPEN_FILE **grown = NULL;
    if (file != NULL && where != NULL)
        grown = (OPEN_FILE **)HostGrow(g_files, &g_fileCapacity, g_fileCount + 1, sizeof(OPEN_FILE *), 16);
    if (grown == NULL) {
        pthread_mutex_unlock(&g_filesLock);
        close(fd);
        free(file);
        free(where);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    g_files = grown;
    file->fd = fd;
    file->where = where;
    g_files[g_fileCount++] = file;
    pthread_mutex_unlock(&g_filesLock);
    return (HANDLE)file;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesRead != NULL)
        *lpNumberOfBytesRead = 0;
    /* A handle is used by one thread at a time (the library's are its own):
     * the table's lock covers only the look-up. */
    pthread_mutex_lock(&g_filesLock);
    OPEN_FILE *file = IndexOf(hFile) < g_fileCount ? (OPEN_FILE *)hFile : NULL;
    pthread_mutex_unlock(&g_filesLock);
    if (file == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (HostFaultOfCall(FAULT_CALL_READ_FILE, file->where, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (lpBuffer == NULL && nNumberOfBytesToRead > 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    unsigned long long offset = file->position;
    if (lpOverlapped != NULL)
        offset = (unsigned long long)lpOverlapped->OffsetHigh << 32 | lpOverlapped->Offset;
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t got = pread(file->fd, (char *)lpBuffer + done, nNumberOfBytesToRead - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        if (got == 0)
            break;
        done += (DWORD)got;
    }
    file->position = offset + done;
    if (lpNumberOfBytesRead != NULL)
        *lpNumberOfBytesRead = done;
    if (done == 0 && nNumberOfBytesToRead > 0 && lpOverlapped != NULL) {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject)
{
    pthread_mutex_lock(&g_filesLock);
    size_t at = IndexOf(hObject);
    OPEN_FILE *file = at < g_fileCount ? g_files[at] : NULL;
    if (file != NULL)
        g_files[at] = g_files[--g_fileCount];
    pthread_mutex_unlock(&g_filesLock);
    if (file == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    close(file->fd);
    free(file->where);
    free(file);
    return TRUE;
}

int HostOpenFileHandles(void)
{
    pthread_mutex_lock(&g_filesLock);
    int count = (int)g_fileCount;
    pthread_mutex_unlock(&g_filesLock);
    return count;
}
