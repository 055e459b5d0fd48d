#include "database.h"
#include "../frame/frame.h"
#include "../rules/rules.h"

// ModelName keeps the name whole when it fits, else cut back to a whole
// character (CutModelName), so no lone lead byte ends it and joins the ','
// after it. The key reads use the whole name.
static void FillRecord(PRINTERDB_RECORD *record, LPCSTR name, DWORD nameLength, LPCSTR path)
{
    DWORD length = CutModelName(name, nameLength, IsDBCSLeadByte);
    CopyBytes(record->ModelName, name, length);
    record->ModelName[length] = '\0';
    if (path == NULL)
        return;

    GetPrivateProfileStringA(name, "LoadDLL", "", record->LoadDLL, sizeof(record->LoadDLL), path);
    GetPrivateProfileStringA(name, "ResDLL", "", record->ResDLL, sizeof(record->ResDLL), path);
    CHAR version[MAX_PATH];
    if (GetPrivateProfileStringA(name, "Version", "", version, sizeof(version), path) != 0)
        record->Version = PackVersionText(version);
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
    LPCSTR name, stop;
    while (TakeModelName(&cursor, &name, &stop)) {
        if (filling && index < capacity) {
            CHAR *end = list + (stop - list); // the walk's own list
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
    NAME_CURSOR cursor = {list, FALSE};
    LPCSTR name, end;
    BOOL first = TRUE;
    while (TakeModelName(&cursor, &name, &end)) {
        DWORD length = CutModelName(name, static_cast<DWORD>(end - name), IsDBCSLeadByte);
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
