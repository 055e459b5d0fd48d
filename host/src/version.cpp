/* The version-information functions. The block that GetFileVersionInfoA
 * copies is the resource as stored (a UTF-16 VS_VERSIONINFO); as on Wine,
 * the size reported is twice the resource's size plus 4, the room Windows
 * keeps for ANSI copies of its texts and the "FE2X" mark written after it.
 * VerQueryValueA answers the root query ("\" or "") only: the value of the
 * VS_VERSIONINFO, which must lie wholly inside the block as its wLength,
 * the bytes copied into it and, for a global block, the block's size bound
 * it, and be at least a VS_FIXEDFILEINFO. Its signature is not checked, as
 * Wine does not. Nothing outside those bounds is read. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"
#include "pe_resource.h"
#include "quvdb_host.h"

/* Blocks filled by GetFileVersionInfoA and how many bytes went in, newest
 * first, so that VerQueryValueA knows where a block's copied bytes end. */
typedef struct FILLED_BLOCK {
    const void *block;
    DWORD copied;
} FILLED_BLOCK;

enum { kFilledBlocks = 64 };
static FILLED_BLOCK g_filled[kFilledBlocks];
static pthread_mutex_t g_filledLock = PTHREAD_MUTEX_INITIALIZER;

static void RememberFilled(const void *block, DWORD copied)
{
    pthread_mutex_lock(&g_filledLock);
    int slot = kFilledBlocks - 1;
    for (int i = 0; i < kFilledBlocks; i++) {
        if (g_filled[i].block == block) {
            slot = i;
            break;
        }
    }
    memmove(&g_filled[1], &g_filled[0], (size_t)slot * sizeof(FILLED_BLOCK));
    g_filled[0].block = block;
    g_filled[0].copied = copied;
    pthread_mutex_unlock(&g_filledLock);
}

static BOOL FilledSize(const void *block, DWORD *copied)
{
    BOOL known = FALSE;
    pthread_mutex_lock(&g_filledLock);
    for (int i = 0; i < kFilledBlocks; i++) {
        if (g_filled[i].block == block) {
            *copied = g_filled[i].copied;
            known = TRUE;
            break;
        }
    }
    pthread_mutex_unlock(&g_filledLock);
    return known;
}

static BOOL LocateForPath(LPCSTR path, char **hostPath, uint64_t *offset, uint32_t *size, DWORD *error)
{
    HOST_PATH mapped;
    if (path == NULL || !HostMapPath(path, &mapped, error)) {
        *error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    free(mapped.windows);
    *hostPath = mapped.host;
    if (!HostLocateVersionResource(mapped.host, offset, size, error)) {
        free(mapped.host);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle != NULL)
        *lpdwHandle = 0;
    if (HostFaultOfCall(HOST_TARGET_GET_FILE_VERSION_INFO_SIZE, lptstrFilename, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    char *hostPath = NULL;
    uint64_t offset;
    uint32_t size;
    DWORD error = 0;
    if (!LocateForPath(lptstrFilename, &hostPath, &offset, &size, &error)) {
        SetLastError(error);
        return 0;
    }
    free(hostPath);
    SetLastError(ERROR_SUCCESS); /* as Wine does */
    return size * 2 + 4;
}

extern "C" BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData)
{
    (void)dwHandle;
    if (HostFaultOfCall(HOST_TARGET_GET_FILE_VERSION_INFO, lptstrFilename, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    if (lpData == NULL) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    char *hostPath = NULL;
    uint64_t offset;
    uint32_t size;
    DWORD error = 0;
    if (!LocateForPath(lptstrFilename, &hostPath, &offset, &size, &error)) {
        SetLastError(error);
        return FALSE;
    }
    DWORD copied = dwLen < size ? dwLen : size;
    BOOL read = HostReadFileRange(hostPath, offset, copied, lpData);
    free(hostPath);
    if (!read) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    unsigned char *bytes = (unsigned char *)lpData;
    DWORD blockLength = copied >= 2 ? (DWORD)(bytes[0] | (bytes[1] << 8)) : 0;
    if (blockLength >= 6 && blockLength <= copied && (uint64_t)blockLength + 4 <= dwLen)
        memcpy(bytes + blockLength, "FE2X", 4);
    RememberFilled(lpData, copied);
    SetLastError(ERROR_SUCCESS); /* as Wine does */
    return TRUE;
}

static DWORD Read16(const unsigned char *p)
{
    return (DWORD)(p[0] | (p[1] << 8));
}

extern "C" BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer,
                                      PUINT puLen)
{
    int fault = HostFaultOf(HOST_TARGET_VER_QUERY_VALUE);
    if (fault == FAULT_FAIL)
        return FALSE;
    if (fault == FAULT_OUTSIDE && pBlock != NULL && lplpBuffer != NULL) {
        *lplpBuffer = (void *)((const char *)pBlock - 0x100000);
        if (puLen != NULL)
            *puLen = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (pBlock == NULL || lpSubBlock == NULL || lplpBuffer == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (strcmp(lpSubBlock, "\\") != 0 && lpSubBlock[0] != '\0') {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND); /* only the root is answered */
        return FALSE;
    }
    const unsigned char *block = (const unsigned char *)pBlock;
    DWORD limit = 0xFFFFFFFFu;
    DWORD copied;
    if (FilledSize(pBlock, &copied))
        limit = copied;
    SIZE_T globalSize;
    if (HostGlobalBlockSize(pBlock, &globalSize) && globalSize < limit)
        limit = (DWORD)globalSize;
    if (limit < 6) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    DWORD blockLength = Read16(block);
    DWORD valueLength = Read16(block + 2);
    DWORD type = Read16(block + 4);
    if (blockLength < limit)
        limit = blockLength;
    /* the key: UTF-16 up to its NUL, inside the block */
    DWORD at = 6;
    while (at + 2 <= limit && Read16(block + at) != 0)
        at += 2;
    DWORD valueAt = (at + 2 + 3) & ~3u;
    if (type != 0 || at + 2 > limit || valueLength < sizeof(VS_FIXEDFILEINFO) ||
        valueAt > limit || valueLength > limit - valueAt) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *lplpBuffer = (LPVOID)(block + valueAt);
    if (puLen != NULL)
        *puLen = (UINT)valueLength;
    return TRUE;
}
