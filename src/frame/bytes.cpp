#include "frame.h"

// The DLL links no C runtime: these loops must not turn back into memset or
// memcpy calls. Stores go through volatile pointers, which the compiler
// keeps as written; the middle of a block goes a DWORD at a time, the target
// aligned, since records are zeroed and copied by the kilobyte. The DWORD
// loads and stores reach CHAR arrays and records of other types, so both go
// through a type that may alias any other.
typedef DWORD __attribute__((may_alias, aligned(1))) UNALIGNED_DWORD;
typedef DWORD __attribute__((may_alias)) ALIASED_DWORD;

void ZeroBytes(void *block, DWORD count)
{
    volatile BYTE *p = static_cast<volatile BYTE *>(block);
    while (count > 0 && (reinterpret_cast<UINT_PTR>(p) & 3) != 0) {
        *p++ = 0;
        count--;
    }
    volatile ALIASED_DWORD *w = reinterpret_cast<volatile ALIASED_DWORD *>(p);
    for (; count >= 4; count -= 4)
        *w++ = 0;
    p = reinterpret_cast<volatile BYTE *>(w);
    while (count--)
        *p++ = 0;
}

// Forward; no caller copies between overlapping areas.
void CopyBytes(void *target, const void *source, DWORD count)
{
    volatile BYTE *t = static_cast<volatile BYTE *>(target);
    const BYTE *s = static_cast<const BYTE *>(source);
    while (count > 0 && (reinterpret_cast<UINT_PTR>(t) & 3) != 0) {
        *t++ = *s++;
        count--;
    }
    volatile ALIASED_DWORD *w = reinterpret_cast<volatile ALIASED_DWORD *>(t);
    const UNALIGNED_DWORD *r = reinterpret_cast<const UNALIGNED_DWORD *>(s);
    for (; count >= 4; count -= 4)
        *w++ = *r++;
    t = reinterpret_cast<volatile BYTE *>(w);
    s = reinterpret_cast<const BYTE *>(r);
    while (count--)
        *t++ = *s++;
}

BOOL CopyText(LPSTR target, DWORD targetSize, LPCSTR source)
{
    DWORD length = static_cast<DWORD>(lstrlenA(source));
    if (length >= targetSize)
        return FALSE;
    CopyBytes(target, source, length + 1);
    return TRUE;
}

BOOL JoinPath(LPSTR target, DWORD targetSize, LPCSTR directory, LPCSTR name)
{
    DWORD dirLength = static_cast<DWORD>(lstrlenA(directory));
    DWORD nameLength = static_cast<DWORD>(lstrlenA(name));
    if (dirLength >= targetSize || nameLength >= targetSize - dirLength - 1)
        return FALSE;
    CopyBytes(target, directory, dirLength);
    target[dirLength] = '\\';
    CopyBytes(target + dirLength + 1, name, nameLength + 1);
    return TRUE;
}
