#include "frame.h"

// Plain loops through volatile pointers: the DLL links no C runtime, and this
// keeps the compiler from turning them back into memset or memcpy calls.
void ZeroBytes(void *block, DWORD count)
{
    volatile BYTE *p = static_cast<volatile BYTE *>(block);
    while (count--)
        *p++ = 0;
}

void CopyBytes(void *target, const void *source, DWORD count)
{
    volatile BYTE *t = static_cast<volatile BYTE *>(target);
    const BYTE *s = static_cast<const BYTE *>(source);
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
