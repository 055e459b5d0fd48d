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

/* Names that HostEqualNoCase takes as equal must hash alike: the hash
 * folds each byte the way the comparison does. */
size_t HostHashNoCase(const char *text, size_t length)
{
    size_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ (size_t)HostFoldAscii((unsigned char)text[i])) * 16777619u;
    return hash;
}
