#include "candidate.h"
#include "../frame/frame.h"

static BOOL IsDotEntry(LPCSTR name)
{
    return lstrcmpA(name, ".") == 0 || lstrcmpA(name, "..") == 0;
}

// Entries are searched depth first, in the order the listing gives them.
// A pattern or an entry path that would not fit MAX_PATH is passed over:
// a cut path would name another file.
BOOL SearchDriverTree(LPCSTR directory, LPCSTR name)
{
    CHAR pattern[MAX_PATH];
    if (!JoinPath(pattern, sizeof(pattern), directory, "*"))
        return FALSE;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return FALSE;
    do {
        if (IsDotEntry(entry.cFileName))
            continue;
        CHAR path[MAX_PATH];
        if (!JoinPath(path, sizeof(path), directory, entry.cFileName))
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            SearchDriverTree(path, name);
        else if (lstrcmpiA(entry.cFileName, name) == 0)
            ConsiderCandidate(path, &entry);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return TRUE;
}
