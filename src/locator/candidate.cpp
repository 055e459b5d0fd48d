#include "candidate.h"
#include "version_layout.h"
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

// A copy whose version block cannot be read or queried is not taken, and
// does not compete by creation time either.
static void ConsiderVersionedCopy(BEST_CANDIDATE *best, LPCSTR path, DWORD size)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, VersionBlockRoom(size));
    if (block == NULL)
        return;
    LPVOID data = GlobalLock(block);
    if (data == NULL) {
        GlobalFree(block);
        return;
    }
    LPVOID info = NULL;
    UINT length = 0;
    DWORD ms = 0, ls = 0;
    if (BoundGetFileVersionInfoA(path, 0, size, data) && BoundVerQueryValueA(data, "\\", &info, &length) &&
        TakeFileVersion(data, size, info, &ms, &ls) && IsNewerCopy(ms, ls, best->VersionMS, best->VersionLS)) {
        TakePath(best, path);
        best->VersionMS = ms;
        best->VersionLS = ls;
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

void ConsiderCandidate(BEST_CANDIDATE *best, LPCSTR path, const WIN32_FIND_DATAA *findData)
{
    // A copy whose resource layout leads outside the file is one without a
    // version resource: the platform's functions would fault on it.
    DWORD handle = 0;
    DWORD size = IsVersionLayoutSound(path) ? BoundGetFileVersionInfoSizeA(path, &handle) : 0;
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
