#include "database.h"
#include "../frame/frame.h"

#define MODEL_NAME_LIMIT (sizeof(((PRINTERDB_RECORD *)0)->ModelName) - 1)

// ModelName keeps the name whole when it fits in 31 bytes, else its first
// 31 bytes cut back to the last whole character (a lead byte of the code
// page and the byte after it are one), so no lone lead byte ends it and
// joins the ',' after it. The key reads use the whole name.
static DWORD ModelNameLength(LPCSTR name, DWORD limit, DWORD nameLength)
{
    if (nameLength <= limit)
        return nameLength;
    DWORD length = limit;
    DWORD whole = 0;
    while (whole < length) {
        DWORD step = IsDBCSLeadByte(static_cast<BYTE>(name[whole])) ? 2 : 1;
        if (whole + step > length)
            break;
        whole += step;
    }
    return whole;
}

static void FillRecord(PRINTERDB_RECORD *record, LPCSTR name, DWORD nameLength, LPCSTR path)
{
    DWORD length = ModelNameLength(name, MODEL_NAME_LIMIT, nameLength);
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

// Where the walk of a list stands: Next is where the next name may start,
// AfterComma whether a ',' came just before it.
typedef struct NAME_CURSOR {
    CHAR *Next;
    BOOL AfterComma;
} NAME_CURSOR;

// Each section name is ended by a NUL, the list by an empty one; inside a
// section name every ',' ends a name. A ',' at the end of a section name
// ends its last name and starts no other. Gives the next name, from *name
// up to *end (the ',' or NUL after it); FALSE at the end of the list.
static BOOL TakeModelName(NAME_CURSOR *cursor, CHAR **name, CHAR **end)
{
    if (cursor->AfterComma && *cursor->Next == '\0') {
        ++cursor->Next;
        cursor->AfterComma = FALSE;
    }
    if (*cursor->Next == '\0')
        return FALSE;
    CHAR *last = cursor->Next;
    while (*last != '\0' && *last != ',')
        ++last;
    *name = cursor->Next;
    *end = last;
    cursor->Next = last + 1;
    cursor->AfterComma = *last == ',';
    return TRUE;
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
    LONG index = 0;
    NAME_CURSOR cursor = {list, FALSE};
    CHAR *name, *end;
    while (TakeModelName(&cursor, &name, &end)) {
        if (filling && index < capacity) {
            CHAR separator = *end;
            *end = '\0';
            FillRecord(&records[index], name, static_cast<DWORD>(end - name), readKeys ? path : NULL);
            *end = separator;
        }
        ++index;
    }
    *count = index;
    return TRUE;
}

LONG JoinModelNames(LPCSTR list, LPSTR out)
{
    LONG total = 0;
    NAME_CURSOR cursor = {const_cast<CHAR *>(list), FALSE}; // only read
    CHAR *name, *end;
    BOOL first = TRUE;
    while (TakeModelName(&cursor, &name, &end)) {
        DWORD length = ModelNameLength(name, MODEL_NAME_LIMIT, static_cast<DWORD>(end - name));
        if (out != NULL) {
            if (!first)
                *out++ = ',';
            CopyBytes(out, name, length);
            out[length] = '\0';
            out += length;
        }
        first = FALSE;
        total += static_cast<LONG>(length) + 1;
    }
    return total;
}
