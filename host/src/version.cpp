/* The version-information functions. The block that GetFileVersionInfoA
 * copies is the resource as stored (a UTF-16 VS_VERSIONINFO); as on Wine,
 * the size reported is twice the resource's size plus 4, the room Windows
 * keeps for ANSI copies of its texts and the "FE2X" mark written at the
 * block's wLength. VerQueryValueA answers the root query ("\" or "") only,
 * as Wine does: the value after the key, whatever wLength and wValueLength
 * say, its length wValueLength, a text value (wType 1) given as its ANSI
 * copy past wLength. Wine hands out that pointer even when it lies past the
 * block; here the answer, the key and a whole VS_FIXEDFILEINFO must lie
 * inside the block (the size given to GetFileVersionInfoA, and for a global
 * block its size; for a block of neither kind, its wLength), else the query
 * fails. Nothing outside is read or written. */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"
#include "pe_resource.h"
#include "../../src/rules/little_endian.h"
#include "quvdb_host.h"

/* Blocks filled by GetFileVersionInfoA and the size they were given, newest
 * first, so that VerQueryValueA knows where a block ends. */
typedef struct FILLED_BLOCK {
    const void *block;
    DWORD size;
} FILLED_BLOCK;

enum { kFilledBlocks = 64 };
static FILLED_BLOCK g_filled[kFilledBlocks];
static pthread_mutex_t g_filledLock = PTHREAD_MUTEX_INITIALIZER;

static void RememberFilled(const void *block, DWORD size)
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
    g_filled[0].size = size;
    pthread_mutex_unlock(&g_filledLock);
}

static BOOL FilledSize(const void *block, DWORD *size)
{
    BOOL known = FALSE;
    pthread_mutex_lock(&g_filledLock);
    for (int i = 0; i < kFilledBlocks; i++) {
        if (g_filled[i].block == block) {
            *size = g_filled[i].size;
            known = TRUE;
            break;
        }
    }
    pthread_mutex_unlock(&g_filledLock);
    return known;
}

/* The version resource of the file at path: its size and, with out, its
 * first length bytes. */
static BOOL ReadForPath(LPCSTR path, uint32_t *size, void *out, size_t length, DWORD *error)
{
    HOST_PATH mapped;
    if (path == NULL || !HostMapPath(path, &mapped, error)) {
        *error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    BOOL found = HostVersionResource(mapped.host, size, out, length, error);
    HostFreePath(&mapped);
    return found;
}

extern "C" DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle != NULL)
        *lpdwHandle = 0;
    if (HostFaultOfCall(FAULT_CALL_GET_FILE_VERSION_INFO_SIZE, lptstrFilename, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    uint32_t size;
    DWORD error = 0;
    if (!ReadForPath(lptstrFilename, &size, NULL, 0, &error)) {
        SetLastError(error);
        return 0;
    }
    SetLastError(ERROR_SUCCESS); /* as Wine does */
    return size * 2 + 4;
}

extern "C" BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData)
{
    (void)dwHandle;
    if (HostFaultOfCall(FAULT_CALL_GET_FILE_VERSION_INFO, lptstrFilename, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    if (lpData == NULL) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    uint32_t size;
    DWORD error = 0;
    if (!ReadForPath(lptstrFilename, &size, lpData, dwLen, &error)) {
        RememberFilled(lpData, dwLen); /* its size still bounds a query */
        SetLastError(error);
        return FALSE;
    }
    /* The mark goes at wLength when the block holds it (none in a 16-bit
     * block, whose key starts at byte 4). */
    unsigned char *bytes = (unsigned char *)lpData;
    DWORD copied = dwLen < size ? dwLen : size;
    DWORD blockLength = copied >= 2 ? ReadLittle16(bytes) : 0;
    BOOL is16 = dwLen > 4 && bytes[4] >= ' ';
    if (copied >= 2 && !is16 && (uint64_t)blockLength + 4 <= dwLen)
        memcpy(bytes + blockLength, "FE2X", 4);
    RememberFilled(lpData, dwLen);
    SetLastError(ERROR_SUCCESS); /* as Wine does */
    return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer,
                                      PUINT puLen)
{
    int fault = HostFaultOf(FAULT_CALL_VER_QUERY_VALUE);
    if (fault == FAULT_FAIL)
        return FALSE;
    if (fault == FAULT_OUTSIDE && pBlock != NULL && lplpBuffer != NULL) {
        *lplpBuffer = FaultOutsidePointer(pBlock);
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
    unsigned char *block = (unsigned char *)pBlock;
    DWORD limit = 0xFFFFFFFFu;
    DWORD filled;
    BOOL known = FilledSize(pBlock, &filled);
    if (known)
        limit = filled;
    SIZE_T globalSize;
    if (HostGlobalBlockSize(pBlock, &globalSize)) {
        known = TRUE;
        if (globalSize < limit)
            limit = (DWORD)globalSize;
    }
    /* A block of no known size: its own wLength is all there is to go by. */
    if (!known)
        limit = ReadLittle16(block);
    if (limit < 6) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    DWORD blockLength = ReadLittle16(block);
    DWORD valueLength = ReadLittle16(block + 2);
    /* The key, up to its NUL: UTF-16 from byte 6, or 8-bit from byte 4 in
     * a 16-bit block. The value follows on a 32-bit boundary. */
    BOOL is16 = block[4] >= ' ';
    DWORD at = is16 ? 4 : 6;
    DWORD unit = is16 ? 1 : 2;
    while (at + unit <= limit && (is16 ? block[at] : ReadLittle16(block + at)) != 0)
        at += unit;
    DWORD valueAt = (at + unit + 3) & ~3u;
    if (at + unit > limit || valueAt > limit || limit - valueAt < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    unsigned char *answer = block + valueAt;
    if (!is16 && ReadLittle16(block + 4) != 0) {
        /* A text value: its ANSI copy, one byte a UTF-16 unit, after the
         * mark at wLength, as far in as the value lies in the block. */
        DWORD ansiAt = blockLength + 4 + valueAt;
        DWORD room = valueLength > sizeof(VS_FIXEDFILEINFO) ? valueLength : sizeof(VS_FIXEDFILEINFO);
        if ((uint64_t)valueAt + 2ull * valueLength > limit || (uint64_t)ansiAt + room > limit) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        for (DWORD i = 0; i < valueLength; i++)
            block[ansiAt + i] = (unsigned char)HostWideTo1252(ReadLittle16(block + valueAt + 2 * i));
        answer = block + ansiAt;
    }
    *lplpBuffer = (LPVOID)answer;
    if (puLen != NULL)
        *puLen = (UINT)valueLength;
    return TRUE;
}
