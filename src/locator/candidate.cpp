#include <stddef.h>

#include "candidate.h"
#include "../frame/frame.h"
#include "../frame/system_dlls.h"
#include "../rules/rules.h"

void ResetBestCandidate(BEST_CANDIDATE *best)
{
    ZeroBytes(best, sizeof(*best));
}

DWORD BestPackedVersion(const BEST_CANDIDATE *best)
{
    return PackFileVersion(best->VersionMS, best->VersionLS);
}

static void TakePath(BEST_CANDIDATE *best, LPCSTR path)
{
    // path always fits: every caller builds it in a MAX_PATH buffer.
    CopyText(best->Path, sizeof(best->Path), path);
}

// Only the two file-version words are read, and only from inside the block:
// a damaged module can make the query point anywhere. The length the query
// returns and the signature are not looked at.
static BOOL FileVersionInBlock(const VS_FIXEDFILEINFO *info, LPCVOID block, DWORD size)
{
    // As numbers: pointers into different objects do not compare in C++.
    UINT_PTR start = reinterpret_cast<UINT_PTR>(block);
    UINT_PTR at = reinterpret_cast<UINT_PTR>(info);
    DWORD needed = offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD);
    return info != NULL && at >= start && size >= needed && at - start <= size - needed;
}

// A copy whose version block cannot be read or queried is not taken, and
// does not compete by creation time either.
static void ConsiderVersionedCopy(BEST_CANDIDATE *best, LPCSTR path, DWORD size)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    if (block == NULL)
        return;
    LPVOID data = GlobalLock(block);
    if (data == NULL) {
        GlobalFree(block);
        return;
    }
    BoundGetFileVersionInfoA(path, 0, size, data);
    VS_FIXEDFILEINFO *info = NULL;
    UINT length = 0;
    if (BoundVerQueryValueA(data, "\\", reinterpret_cast<LPVOID *>(&info), &length) &&
        FileVersionInBlock(info, data, size)) {
        // A damaged block can place the structure at any address: the two
        // words are copied out, not read in place.
        VS_FIXEDFILEINFO fixed;
        CopyBytes(&fixed, info, offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD));
        if (IsNewerCopy(fixed.dwFileVersionMS, fixed.dwFileVersionLS, best->VersionMS,
                        best->VersionLS)) {
            TakePath(best, path);
            best->VersionMS = fixed.dwFileVersionMS;
            best->VersionLS = fixed.dwFileVersionLS;
        }
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

void ConsiderCandidate(BEST_CANDIDATE *best, LPCSTR path, const WIN32_FIND_DATAA *findData)
{
    DWORD handle = 0;
    DWORD size = BoundGetFileVersionInfoSizeA(path, &handle);
    if (size != 0) {
        ConsiderVersionedCopy(best, path, size);
        return;
    }
    if (findData == NULL)
        return;
    const FILETIME *created = &findData->ftCreationTime;
    if (IsNewerCopy(created->dwHighDateTime, created->dwLowDateTime, best->TimeHigh,
                    best->TimeLow)) {
        TakePath(best, path);
        best->TimeHigh = created->dwHighDateTime;
        best->TimeLow = created->dwLowDateTime;
    }
}

BOOL TakeBestPath(const BEST_CANDIDATE *best, LPSTR name, DWORD nameSize)
{
    name[0] = '\0';
    return best->Path[0] != '\0' && CopyText(name, nameSize, best->Path);
}
