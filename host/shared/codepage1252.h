/* Code page 1252 (Western European) at 0x80..0x9F, the one range where it is
 * not Latin-1: the 27 letters and signs it puts there, and the five bytes it
 * leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the control characters
 * of the same value, as Windows maps them. Every other byte is its own
 * Unicode character. Shared, header only and free of <windows.h>, by the
 * stand-in, the tool's host build and the tests, so there is one table. */
#ifndef QUVDB_CODEPAGE1252_H
#define QUVDB_CODEPAGE1252_H

static const unsigned short kCodePage1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

/* The Unicode character of a byte of code page 1252. */
static inline unsigned CodePage1252ToUnicode(unsigned char c)
{
    return c >= 0x80 && c <= 0x9F ? kCodePage1252High[c - 0x80] : c;
}

#endif
