#include <stddef.h>

#include "version_block.h"
#include "little_endian.h"

DWORD VersionBlockRoom(DWORD size)
{
    return size < VERSION_QUERY_REACH ? VERSION_QUERY_REACH : size;
}

static DWORD WordAt(const BYTE *p)
{
    return ReadLittle32(p);
}

BOOL TakeFileVersion(LPCVOID block, DWORD size, LPCVOID fixed, DWORD *ms, DWORD *ls)
{
    // As numbers: pointers into different objects do not compare in C++.
    UINT_PTR start = reinterpret_cast<UINT_PTR>(block);
    UINT_PTR at = reinterpret_cast<UINT_PTR>(fixed);
    DWORD needed = offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD);
    if (fixed == NULL || at < start || size < needed || at - start > size - needed)
        return FALSE;
    const BYTE *words = static_cast<const BYTE *>(fixed);
    *ms = WordAt(words + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS));
    *ls = WordAt(words + offsetof(VS_FIXEDFILEINFO, dwFileVersionLS));
    return TRUE;
}
