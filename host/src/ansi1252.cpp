/* Code page 1252 from Unicode: ASCII and 0xA0..0xFF as is, the 27
 * characters that 1252 puts at 0x80..0x9F there, the five bytes it leaves
 * unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) as themselves, anything else as
 * '?'. (Wine also gives some characters outside 1252 by a near letter,
 * U+0100 as 'A'; the stand-in does not.) */
#include "host_internal.h"
#include "../shared/codepage1252.h"

char HostWideTo1252(unsigned long codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return (char)codePoint;
    for (unsigned i = 0; i < 32; i++) {
        if (kCodePage1252High[i] == codePoint)
            return (char)(0x80 + i);
    }
    return '?';
}
