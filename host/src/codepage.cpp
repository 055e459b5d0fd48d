/* The ANSI code page of the stand-in (QUVDB_HOST_CODEPAGE): 1252, or 932
 * (Shift-JIS, where a lead byte and the byte after it form one character).
 * Names are compared by character, never by byte, so a trail byte is never
 * taken for an ASCII letter, '\' or '|'.
 *
 * Case folding, as measured on the reference system: file names and
 * lstrcmpiA fold the letters of the code page (1252: ASCII and the
 * accented Latin letters; 932: ASCII, fullwidth Latin, Greek, Cyrillic and
 * the Roman numerals); profile section and key names fold ASCII only. */
#include "host_internal.h"

typedef struct FOLD_RANGE {
    WORD first, last; /* lower-case characters */
    WORD upper;       /* the upper-case form of first; the rest follow it */
} FOLD_RANGE;

static const FOLD_RANGE kFold1252[] = {
    {0x61, 0x7A, 0x41}, {0x9A, 0x9A, 0x8A}, {0x9C, 0x9C, 0x8C}, {0x9E, 0x9E, 0x8E},
    {0xE0, 0xF6, 0xC0}, {0xF8, 0xFE, 0xD8}, {0xFF, 0xFF, 0x9F},
};

/* 932 has two codes for each Roman numeral in either case; all four fold
 * to the first upper-case one. Cyrillic lower case skips 0x847F. */
static const FOLD_RANGE kFold932[] = {
    {0x0061, 0x007A, 0x0041}, {0x8281, 0x829A, 0x8260}, {0x83BF, 0x83D6, 0x839F},
    {0x8470, 0x847E, 0x8440}, {0x8480, 0x8491, 0x844F}, {0xEEEF, 0xEEF8, 0x8754},
    {0xFA40, 0xFA49, 0x8754}, {0xFA4A, 0xFA53, 0x8754},
};

BOOL HostIsLeadByte(UINT codePage, BYTE c)
{
    return codePage == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

size_t HostReadChar(UINT codePage, const char *text, size_t length, unsigned *code)
{
    if (length == 0) {
        *code = 0;
        return 0;
    }
    BYTE c = (BYTE)text[0];
    /* a lead byte at the end, or before a NUL, stands alone */
    if (length >= 2 && text[1] != '\0' && HostIsLeadByte(codePage, c)) {
        *code = (unsigned)c << 8 | (BYTE)text[1];
        return 2;
    }
    *code = c;
    return 1;
}

size_t HostCharLength(UINT codePage, const char *text)
{
    unsigned code;
    return text[0] == '\0' ? 0 : HostReadChar(codePage, text, 2, &code);
}

const char *HostFindChar(UINT codePage, const char *text, size_t length, const char *set)
{
    for (size_t i = 0; i < length;) {
        unsigned code;
        size_t step = HostReadChar(codePage, text + i, length - i, &code);
        for (const char *s = set; *s; s++)
            if (code == (BYTE)*s)
                return text + i;
        i += step;
    }
    return NULL;
}

int HostFoldAscii(int c)
{
    c &= 0xff;
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    return c;
}

unsigned HostFoldLetter(UINT codePage, unsigned code)
{
    const FOLD_RANGE *ranges = codePage == 932 ? kFold932 : kFold1252;
    size_t count = codePage == 932 ? sizeof(kFold932) / sizeof(kFold932[0])
                                   : sizeof(kFold1252) / sizeof(kFold1252[0]);
    for (size_t i = 0; i < count; i++)
        if (code >= ranges[i].first && code <= ranges[i].last)
            return ranges[i].upper + (code - ranges[i].first);
    return code;
}

static BOOL EqualFolded(UINT codePage, const char *a, size_t aLen, const char *b, size_t bLen,
                        BOOL letters)
{
    size_t i = 0, j = 0;
    while (i < aLen && j < bLen) {
        if (a[i] == b[j] && (BYTE)a[i] < 0x80) {
            i++; /* the same character: no byte below 0x80 leads */
            j++;
            continue;
        }
        unsigned ca, cb;
        i += HostReadChar(codePage, a + i, aLen - i, &ca);
        j += HostReadChar(codePage, b + j, bLen - j, &cb);
        if (letters) {
            ca = HostFoldLetter(codePage, ca);
            cb = HostFoldLetter(codePage, cb);
        } else if (ca < 0x80 && cb < 0x80) {
            ca = (unsigned)HostFoldAscii((int)ca);
            cb = (unsigned)HostFoldAscii((int)cb);
        }
        if (ca != cb)
            return FALSE;
    }
    return i == aLen && j == bLen;
}

BOOL HostEqualNoCase(UINT codePage, const char *a, size_t aLen, const char *b, size_t bLen)
{
    return EqualFolded(codePage, a, aLen, b, bLen, TRUE);
}

BOOL HostEqualAsciiNoCase(UINT codePage, const char *a, size_t aLen, const char *b, size_t bLen)
{
    return EqualFolded(codePage, a, aLen, b, bLen, FALSE);
}

size_t HostHashAsciiNoCase(UINT codePage, const char *text, size_t length)
{
    size_t hash = 2166136261u;
    for (size_t i = 0; i < length;) {
        unsigned code;
        i += HostReadChar(codePage, text + i, length - i, &code);
        if (code < 0x80)
            code = (unsigned)HostFoldAscii((int)code);
        hash = (hash ^ code) * 16777619u;
    }
    return hash;
}
