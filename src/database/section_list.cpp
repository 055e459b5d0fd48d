#include "database.h"
#include "../frame/frame.h"

// A list that does not fit its block is read again into a block twice as
// large, so no model is lost and no cut name is listed. The blocks tried
// start at 2 KB of names and end at the 19th doubling: a list that does not
// fit 537,133,056 bytes is not read (the call fails as for want of memory).
#define FIRST_LIST_SIZE 2049
#define LIST_SIZE_LIMIT (FIRST_LIST_SIZE << 18)

// What the database file's size says of its list: each section name stands
// in the file between '[' and ']', and in the list with one NUL, so the list
// and its two closing NULs fit in the file's size and 3 more bytes. A file
// that cannot be looked at (or the bare name, whose folder the profile
// function chooses) gives the first size; so does a small file.
static DWORD FirstListSize(LPCSTR path)
{
    if (lstrcmpA(path, DATABASE_FILE_NAME) == 0)
        return FIRST_LIST_SIZE;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return FIRST_LIST_SIZE;
    FindClose(search);
    if (entry.nFileSizeHigh != 0 || entry.nFileSizeLow >= LIST_SIZE_LIMIT - 3)
        return LIST_SIZE_LIMIT;
    DWORD size = entry.nFileSizeLow + 3;
    return size > FIRST_LIST_SIZE ? size : FIRST_LIST_SIZE;
}

LPSTR ReadSectionList(void)
{
    CHAR path[DATABASE_PATH_SIZE];
    GetDatabasePath(path);
    DWORD size = FirstListSize(path);
    for (;;) {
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
        // The file grew since its size was taken, or its list is longer.
        if (size >= LIST_SIZE_LIMIT)
            return NULL;
        size = size > LIST_SIZE_LIMIT / 2 ? LIST_SIZE_LIMIT : size * 2;
    }
}
