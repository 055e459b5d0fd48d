/* Case folding for names: ASCII letters only, as the stand-in's names are ASCII. */
#include "host_internal.h"

int HostFoldAscii(int c)
{
    c &= 0xff;
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    return c;
}

BOOL HostEqualNoCase(const char *a, size_t aLen, const char *b, size_t bLen)
{
    if (aLen != bLen)
        return FALSE;
    for (size_t i = 0; i < aLen; i++) {
        if (HostFoldAscii((unsigned char)a[i]) != HostFoldAscii((unsigned char)b[i]))
            return FALSE;
    }
    return TRUE;
}
