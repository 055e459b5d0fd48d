#include "rules.h"

DWORD PackVersionText(LPCSTR text)
{
    DWORD result = 0;
    if (text == NULL)
        return 0;
    const CHAR *p = text;
    while (*p != '\0') {
        while (*p != '\0' && (*p < '0' || *p > '9'))
            ++p;
        if (*p == '\0')
            break;
        DWORD group = 0; // wraps in 32 bits; only its low byte is kept
        while (*p >= '0' && *p <= '9')
            group = group * 10 + static_cast<DWORD>(*p++ - '0');
        result = (result << 8) | (group & 0xFF);
    }
    return result;
}

DWORD PackFileVersion(DWORD versionMS, DWORD versionLS)
{
    return ((versionMS >> 16) & 0xFF) << 24 | (versionMS & 0xFF) << 16 |
           ((versionLS >> 16) & 0xFF) << 8 | (versionLS & 0xFF);
}
