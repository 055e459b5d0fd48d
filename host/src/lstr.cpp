/* The ANSI text functions. Windows compares with its locale's sort order, not
 * byte order: symbols before digits before letters, letters ignoring case
 * first, and of two texts that differ only in case the lower-case one first.
 * The weights below follow that order for ASCII; other bytes sort last, by
 * value. Equality is exact (or exact ignoring ASCII case for lstrcmpiA).
 * Windows returns NULL instead of faulting on a null pointer; so do these. */
#include <string.h>

#include "host_internal.h"

static int SortWeight(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return 0x100 + c;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return 0x200 + HostFoldAscii(c);
    if (c < 0x80)
        return c;
    return 0x300 + c;
}

static int CompareTexts(LPCSTR a, LPCSTR b, BOOL ignoreCase)
{
    if (a == NULL && b == NULL)
        return 0;
    if (a == NULL)
        return -1;
    if (b == NULL)
        return 1;
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    int caseOrder = 0; /* first case difference: lower-case text first */
    for (;; p++, q++) {
        if (*p == '\0' || *q == '\0') {
            if (*p != *q)
                return *p == '\0' ? -1 : 1;
            break;
        }
        int wp = SortWeight(*p);
        int wq = SortWeight(*q);
        if (wp != wq)
            return wp < wq ? -1 : 1;
        if (caseOrder == 0 && *p != *q)
            caseOrder = (*p >= 'a' && *p <= 'z') ? -1 : 1;
    }
    return ignoreCase ? 0 : caseOrder;
}

extern "C" LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2)
{
    if (lpString1 == NULL || lpString2 == NULL)
        return NULL;
    memmove(lpString1, lpString2, strlen(lpString2) + 1);
    return lpString1;
}

extern "C" LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2)
{
    if (lpString1 == NULL || lpString2 == NULL)
        return NULL;
    size_t used = strlen(lpString1);
    memmove(lpString1 + used, lpString2, strlen(lpString2) + 1);
    return lpString1;
}

extern "C" int WINAPI lstrlenA(LPCSTR lpString)
{
    if (lpString == NULL)
        return 0;
    return (int)strlen(lpString);
}

extern "C" int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2)
{
    return CompareTexts(lpString1, lpString2, FALSE);
}

extern "C" int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2)
{
    return CompareTexts(lpString1, lpString2, TRUE);
}
