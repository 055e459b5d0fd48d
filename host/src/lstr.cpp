/* The ANSI text functions, and the code page they work in. Windows compares
 * with its locale's word sort, not byte order; for ASCII that means, in this
 * order of precedence: the texts without '-' and '\'' (which a word sort
 * passes over), with symbols before digits before letters and letters
 * ignoring case; then, for lstrcmpA, the first difference in case, lower
 * case first; then the text with fewer of the passed-over characters first.
 * Other characters (a double-byte one counts as one) sort after ASCII, by
 * code, letters ignoring case. Equal means the same characters (ignoring
 * the code page's letter case for lstrcmpiA). Windows returns NULL instead
 * of faulting on a null pointer; so do these. */
#include <string.h>

#include "host_internal.h"

/* The character at *p as the word sort sees it; advances *p. 0 at the end. */
static unsigned TakeChar(UINT codePage, const unsigned char **p)
{
    unsigned code;
    *p += HostReadChar(codePage, (const char *)*p, **p ? 2 : 0, &code);
    /* 1252's modifier circumflex sorts as '^', case or no case */
    if (codePage == 1252 && code == 0x88)
        code = '^';
    return code;
}

static int SortWeight(UINT codePage, unsigned c)
{
    if (c >= '0' && c <= '9')
        return 0x100 + (int)c;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return 0x200 + HostFoldAscii((int)c);
    if (c < 0x80)
        return (int)c;
    return 0x300 + (int)HostFoldLetter(codePage, c);
}

static BOOL IsPassedOver(unsigned c)
{
    return c == '-' || c == '\'';
}

static BOOL IsLowerCase(UINT codePage, unsigned c)
{
    return HostFoldLetter(codePage, c) != c;
}

/* The next character that the sort does not pass over; 0 at the end. */
static unsigned TakeSorted(UINT codePage, const unsigned char **p)
{
    unsigned c;
    do
        c = TakeChar(codePage, p);
    while (c != 0 && IsPassedOver(c));
    return c;
}

static size_t CountPassedOver(UINT codePage, const unsigned char *p)
{
    size_t count = 0;
    for (unsigned c; (c = TakeChar(codePage, &p)) != 0;)
        count += IsPassedOver(c);
    return count;
}

/* The order of two texts that differ in weight before any byte that is not
 * plain ASCII, or passed over, or the end: what the full comparison below
 * finds too, without asking for the code page (a lookup in the environment,
 * the dearest part of comparing two file names). FALSE when undecided. */
static BOOL QuickOrder(const unsigned char *p, const unsigned char *q, int *order)
{
    for (; *p != 0 && *p < 0x80 && !IsPassedOver(*p) && *q != 0 && *q < 0x80 && !IsPassedOver(*q);
         p++, q++) {
        int wp = SortWeight(1252, *p), wq = SortWeight(1252, *q);
        if (wp != wq) {
            *order = wp < wq ? -1 : 1;
            return TRUE;
        }
    }
    return FALSE;
}

static int CompareTexts(LPCSTR a, LPCSTR b, BOOL ignoreCase)
{
    if (a == NULL && b == NULL)
        return 0;
    if (a == NULL)
        return -1;
    if (b == NULL)
        return 1;
    int order;
    if (QuickOrder((const unsigned char *)a, (const unsigned char *)b, &order))
        return order;
    UINT codePage = HostCodePage();
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    int caseOrder = 0; /* first case difference: lower-case text first */
    for (;;) {
        unsigned cp = TakeSorted(codePage, &p), cq = TakeSorted(codePage, &q);
        if (cp == 0 || cq == 0) {
            if (cp != cq)
                return cp == 0 ? -1 : 1;
            break;
        }
        int wp = SortWeight(codePage, cp), wq = SortWeight(codePage, cq);
        if (wp != wq)
            return wp < wq ? -1 : 1;
        if (caseOrder == 0 && cp != cq)
            caseOrder = IsLowerCase(codePage, cp) ? -1 : 1;
    }
    if (!ignoreCase && caseOrder != 0)
        return caseOrder;
    size_t passedA = CountPassedOver(codePage, (const unsigned char *)a);
    size_t passedB = CountPassedOver(codePage, (const unsigned char *)b);
    if (passedA != passedB)
        return passedA < passedB ? -1 : 1;
    /* the same characters apart from where the passed-over ones stand */
    p = (const unsigned char *)a;
    q = (const unsigned char *)b;
    for (;;) {
        unsigned cp = TakeChar(codePage, &p), cq = TakeChar(codePage, &q);
        if (ignoreCase) {
            cp = HostFoldLetter(codePage, cp);
            cq = HostFoldLetter(codePage, cq);
        }
        if (cp != cq)
            return cp < cq ? -1 : 1;
        if (cp == 0)
            return 0;
    }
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

/* The user's language, as Wine takes it from the locale that also gives
 * its code page: English (United States) with 1252, Japanese with 932. */
extern "C" LANGID WINAPI GetUserDefaultLangID(void)
{
    return (LANGID)(HostCodePage() == 932 ? 0x0411 : 0x0409);
}

extern "C" UINT WINAPI GetACP(void)
{
    return HostCodePage();
}

extern "C" BOOL WINAPI IsDBCSLeadByte(BYTE TestChar)
{
    return HostIsLeadByte(HostCodePage(), TestChar);
}
