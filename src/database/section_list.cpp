#include "database.h"

// The first block holds 2 KB of names; a list that does not fit is read
// again into a block twice as large, so no model is lost and no cut name
// is listed.
#define FIRST_LIST_SIZE 2049
#define LARGEST_LIST_SIZE 0x40000000

LPSTR ReadSectionList(void)
{
    CHAR path[DATABASE_PATH_SIZE];
    GetDatabasePath(path);
    for (DWORD size = FIRST_LIST_SIZE; size <= LARGEST_LIST_SIZE; size *= 2) {
        LPSTR list = static_cast<LPSTR>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
        if (list == NULL)
            return NULL;
        DWORD read = GetPrivateProfileStringA(NULL, NULL, "", list, size, path);
        if (read == 0) {
            GlobalFree(list);
            return NULL;
        }
        // size - 2 is the profile function's word for "cut to fit".
        if (read < size - 2)
            return list;
        GlobalFree(list);
    }
    return NULL;
}
