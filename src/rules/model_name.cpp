#include "rules.h"

DWORD CutModelName(LPCSTR name, DWORD length, LEAD_BYTE_TEST isLeadByte)
{
    if (length <= MODEL_NAME_BYTES)
        return length;
    DWORD whole = 0;
    while (whole < MODEL_NAME_BYTES) {
        DWORD step = isLeadByte(static_cast<BYTE>(name[whole])) ? 2 : 1;
        if (whole + step > MODEL_NAME_BYTES)
            break;
        whole += step;
    }
    return whole;
}

BOOL TakeModelName(NAME_CURSOR *cursor, LPCSTR *name, LPCSTR *end)
{
    if (cursor->AfterComma && *cursor->Next == '\0') {
        ++cursor->Next;
        cursor->AfterComma = FALSE;
    }
    if (*cursor->Next == '\0')
        return FALSE;
    LPCSTR last = cursor->Next;
    while (*last != '\0' && *last != ',')
        ++last;
    *name = cursor->Next;
    *end = last;
    cursor->Next = last + 1;
    cursor->AfterComma = *last == ',';
    return TRUE;
}
