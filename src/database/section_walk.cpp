#include "database.h"
#include "../frame/frame.h"

// ModelName keeps the name whole when it fits in 31 bytes, else its first
// 31 bytes cut back to the last whole character (a lead byte of the code
// page and the byte after it are one), so no lone lead byte ends it and
// joins the ',' after it. The key reads use the whole name.
static DWORD ModelNameLength(LPCSTR name, DWORD limit)
{
    DWORD length = 0;
    while (name[length] != '\0' && length < limit)
        ++length;
    if (name[length] == '\0')
        return length;
    DWORD whole = 0;
    while (whole < length) {
        DWORD step = IsDBCSLeadByte(static_cast<BYTE>(name[whole])) ? 2 : 1;
        if (whole + step > length)
            break;
        whole += step;
    }
    return whole;
}

static void FillRecord(PRINTERDB_RECORD *record, LPCSTR name, LPCSTR path)
{
    DWORD length = ModelNameLength(name, sizeof(record->ModelName) - 1);
    CopyBytes(record->ModelName, name, length);
    record->ModelName[length] = '\0';
    if (path == NULL)
        return;

    GetPrivateProfileStringA(name, "LoadDLL", "", record->LoadDLL, sizeof(record->LoadDLL), path);
    GetPrivateProfileStringA(name, "ResDLL", "", record->ResDLL, sizeof(record->ResDLL), path);
    CHAR version[MAX_PATH];
    if (GetPrivateProfileStringA(name, "Version", "", version, sizeof(version), path) != 0)
        record->Version = ParseVersionText(version);
}

BOOL WalkSectionList(LPSTR list, PRINTERDB_RECORD *records, LONG *count, BOOL readKeys)
{
    if (list == NULL || count == NULL)
        return FALSE;
    LONG capacity = *count;
    // The records are filled only when there is room for one, and the path
    // is built only when their keys are read.
    BOOL filling = records != NULL && capacity > 0;
    CHAR path[DATABASE_PATH_SIZE];
    if (filling) {
        if (static_cast<DWORD>(capacity) > 0xFFFFFFFFu / sizeof(PRINTERDB_RECORD))
            return FALSE;
        ZeroBytes(records, static_cast<DWORD>(capacity) * sizeof(PRINTERDB_RECORD));
        if (readKeys)
            GetDatabasePath(path);
    }

    // Each section name is ended by a NUL, the list by an empty one; inside a
    // section name every ',' ends a name. A ',' at the end of a section name
    // ends its last name and starts no other.
    LONG index = 0;
    CHAR *entry = list;
    while (*entry != '\0') {
        CHAR *name = entry;
        for (;;) {
            CHAR *end = name;
            while (*end != '\0' && *end != ',')
                ++end;
            if (filling && index < capacity) {
                CHAR separator = *end;
                *end = '\0';
                FillRecord(&records[index], name, readKeys ? path : NULL);
                *end = separator;
            }
            ++index;
            if (*end == '\0') {
                entry = end + 1;
                break;
            }
            name = end + 1;
            if (*name == '\0') {
                entry = name + 1;
                break;
            }
        }
    }
    *count = index;
    return TRUE;
}
