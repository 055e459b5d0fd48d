/* The global heap, fixed blocks only: the handle is the block's address.
 * Live blocks are kept in a table so that a bad or repeated GlobalFree is
 * reported as Windows does (the handle back, ERROR_INVALID_HANDLE) instead
 * of corrupting the host heap, and so tests can count what is left open.
 * Blocks without GMEM_ZEROINIT are left uninitialised for valgrind to see.
 * One lock covers the table; any thread may call any of these. */
#include <pthread.h>
#include <stdlib.h>

#include "host_internal.h"
#include "quvdb_host.h"

typedef struct GLOBAL_BLOCK {
    void *address;
    SIZE_T size;
} GLOBAL_BLOCK;

static pthread_mutex_t g_heapLock = PTHREAD_MUTEX_INITIALIZER;
static GLOBAL_BLOCK *g_blocks;
static size_t g_blockCount;
static size_t g_blockCapacity;

/* Windows fails long before a 32-bit process could hold this much. */
static const SIZE_T kLargestBlock = 0x7FFF0000u;

static long FindBlock(const void *address)
{
    for (size_t i = 0; i < g_blockCount; i++) {
        if (g_blocks[i].address == address)
            return (long)i;
    }
    return -1;
}

static BOOL AddBlock(void *address, SIZE_T size)
{
    GLOBAL_BLOCK *grown =
        (GLOBAL_BLOCK *)HostGrow(g_blocks, &g_blockCapacity, g_blockCount + 1, sizeof(GLOBAL_BLOCK), 64);
    if (grown == NULL)
        return FALSE;
    g_blocks = grown;
    g_blocks[g_blockCount].address = address;
    g_blocks[g_blockCount].size = size;
    g_blockCount++;
    return TRUE;
}

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    if (uFlags & GMEM_MOVEABLE) {
        /* The library takes fixed blocks only; movable ones are not provided. */
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    /* The hook and the host allocation outside the lock: an action the hook
     * runs may use the heap, and threads need not wait on each other's
     * zeroing. Only the table is locked. */
    void *address = NULL;
    if (!HostTakeGlobalAllocFault(dwBytes) && dwBytes <= kLargestBlock) {
        SIZE_T hostSize = dwBytes ? dwBytes : 1;
        address = (uFlags & GMEM_ZEROINIT) ? calloc(1, hostSize) : malloc(hostSize);
    }
    if (address != NULL) {
        pthread_mutex_lock(&g_heapLock);
        BOOL added = AddBlock(address, dwBytes);
        pthread_mutex_unlock(&g_heapLock);
        if (!added) {
            free(address);
            address = NULL;
        }
    }
    if (address == NULL)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return (HGLOBAL)address;
}

/* Whether address is a live block, and then its size (size may be NULL). */
static BOOL LookUpBlock(const void *address, SIZE_T *size)
{
    pthread_mutex_lock(&g_heapLock);
    long index = address ? FindBlock(address) : -1;
    if (index >= 0 && size != NULL)
        *size = g_blocks[index].size;
    pthread_mutex_unlock(&g_heapLock);
    return index >= 0;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem)
{
    if (!LookUpBlock(hMem, NULL)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    return hMem;
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
{
    if (!LookUpBlock(hMem, NULL)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    /* A fixed block has no lock count; Wine reports success and leaves the
     * last-error code alone. */
    return TRUE;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
{
    if (hMem == NULL)
        return NULL;
    pthread_mutex_lock(&g_heapLock);
    long index = FindBlock(hMem);
    if (index >= 0) {
        g_blocks[index] = g_blocks[g_blockCount - 1];
        g_blockCount--;
    }
    pthread_mutex_unlock(&g_heapLock);
    if (index < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    free(hMem);
    return NULL;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
{
    SIZE_T size;
    if (!LookUpBlock(hMem, &size)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return size != 0 ? size : 1; /* Wine reports a block of 0 bytes as 1 byte */
}

BOOL HostGlobalBlockSize(const void *address, SIZE_T *size)
{
    return LookUpBlock(address, size);
}

extern "C" int HostOutstandingGlobalBlocks(void)
{
    pthread_mutex_lock(&g_heapLock);
    int count = (int)g_blockCount;
    pthread_mutex_unlock(&g_heapLock);
    return count;
}
