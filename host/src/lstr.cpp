/* The ANSI text functions. Windows compares with its locale's word sort,
 * not byte order; for ASCII that means, in this order of precedence:
 * the texts without '-' and '\'' (which a word sort passes over), with
 * symbols before digits before letters and letters ignoring case; then,
 * for lstrcmpA, the first difference in case, lower case first; then the
 * text with fewer of the passed-over characters first. Other bytes sort
 * after ASCII, by value. Equal means equal bytes (ignoring ASCII case for
 * lstrcmpiA). Windows returns NULL instead of faulting on a null pointer;
 * so do these. */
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

static BOOL IsPassedOver(unsigned char c)
{
    return c == '-' || c == '\'';
}

static const unsigned char *SkipPassedOver(const unsigned char *p)
{
    while (*p && IsPassedOver(*p))
        p++;
    return p;
}

static int CompareTexts(LPCSTR a, LPCSTR b, BOOL ignoreCase)
{
    if (a == NULL && b == NULL)
        return 0;
    if (a == NULL)
        return -1;
    if (b == NULL)
        return 1;
    const unsigned char *p = SkipPassedOver((const unsigned char *)a);
    const unsigned char *q = SkipPassedOver((const unsigned char *)b);
    int caseOrder = 0; /* first case difference: lower-case text first */
    while (*p && *q) {
        int wp = SortWeight(*p), wq = SortWeight(*q);
        if (wp != wq)
            return wp < wq ? -1 : 1;
        if (caseOrder == 0 && *p != *q)
            caseOrder = (*p >= 'a' && *p <= 'z') ? -1 : 1;
        p = SkipPassedOver(p + 1);
        q = SkipPassedOver(q + 1);
    }
    if (*p != *q)
        return *p == '\0' ? -1 : 1;
    if (!ignoreCase && caseOrder != 0)
        return caseOrder;
    size_t passedA = 0, passedB = 0;
    for (const unsigned char *r = (const unsigned char *)a; *r; r++)
        passedA += IsPassedOver(*r);
    for (const unsigned char *r = (const unsigned char *)b; *r; r++)
        passedB += IsPassedOver(*r);
    if (passedA != passedB)
        return passedA < passedB ? -1 : 1;
    int raw = ignoreCase ? 0 : strcmp(a, b);
    if (ignoreCase) {
        for (p = (const unsigned char *)a, q = (const unsigned char *)b; raw == 0; p++, q++) {
            raw = HostFoldAscii(*p) - HostFoldAscii(*q);
            if (*p == '\0' || *q == '\0')
                break;
        }
    }
    return raw < 0 ? -1 : raw > 0 ? 1 : 0;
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
