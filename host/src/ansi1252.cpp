/* Code page 1252 from Unicode: ASCII and 0xA0..0xFF as is, the 27
 * characters that 1252 puts at 0x80..0x9F there, the five bytes it leaves
 * unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) as themselves, anything else as
 * '?'. (Wine also gives some characters outside 1252 by a near letter,
 * U+0100 as 'A'; the stand-in does not.) */
#include "host_internal.h"

char HostWideTo1252(unsigned long codePoint)
{
    static const unsigned short k1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return (char)codePoint;
    for (unsigned i = 0; i < 32; i++) {
        if (k1252[i] == codePoint)
            return (char)(0x80 + i);
    }
    return '?';
}
