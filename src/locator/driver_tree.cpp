#include "candidate.h"
#include "../frame/frame.h"

// Compared exactly, byte for byte.
static BOOL IsDotEntry(LPCSTR name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Entries are searched depth first, in the order the listing gives them.
// A pattern or an entry path that would not fit MAX_PATH is passed over:
// a cut path would name another file. A folder that cannot be listed is
// passed over.
void SearchDriverTree(BEST_CANDIDATE *best, LPCSTR directory, LPCSTR name)
{
    CHAR pattern[MAX_PATH];
    if (!JoinPath(pattern, sizeof(pattern), directory, "*"))
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (IsDotEntry(entry.cFileName))
            continue;
        // The entry's path is built only for what is searched or considered:
        // most entries of a tree are neither.
        BOOL isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A folder link (junction or symbolic link) is not entered; a link
        // to a file is a copy like any other.
        if (isDirectory && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (!isDirectory && lstrcmpiA(entry.cFileName, name) != 0)
            continue;
        CHAR path[MAX_PATH];
        if (!JoinPath(path, sizeof(path), directory, entry.cFileName))
            continue;
        if (isDirectory)
            SearchDriverTree(best, path, name);
        else
            ConsiderCandidate(best, path, &entry);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}
