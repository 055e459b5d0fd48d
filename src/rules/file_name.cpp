#include "rules.h"

BOOL IsBareFileName(LPCSTR name, LEAD_BYTE_TEST isLeadByte)
{
    CHAR last = '\0'; // the last character when it is a single byte
    for (LPCSTR p = name; *p != '\0'; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        if (isLeadByte(c)) {
            if (p[1] == '\0')
                return FALSE;
            ++p;
            last = 'x';
            continue;
        }
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|')
            return FALSE;
        last = *p;
    }
    return last != '\0' && last != '.' && last != ' ';
}
