#include "candidate.h"
#include "../frame/frame.h"

// A folder being listed: its open search, and the length of its path.
typedef struct OPEN_FOLDER {
    HANDLE Search;
    DWORD Length;
} OPEN_FOLDER;

// Only a folder whose pattern ("FOLDER\*") fits MAX_PATH is listed, and
// each level adds at least two characters ("\x"), so no more folders than
// this are ever open at once.
#define MAX_OPEN_FOLDERS (MAX_PATH / 2)

// Compared exactly, byte for byte.
static BOOL IsDotEntry(LPCSTR name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Adds "\name" to the folder path of length bytes in path (MAX_PATH bytes);
// FALSE, path unchanged, when it would not fit: a cut path would name
// another file.
static BOOL AppendName(LPSTR path, DWORD length, LPCSTR name)
{
    DWORD nameLength = static_cast<DWORD>(lstrlenA(name));
    if (nameLength >= MAX_PATH - length - 1)
        return FALSE;
    path[length] = '\\';
    CopyBytes(path + length + 1, name, nameLength + 1);
    return TRUE;
}

// Starts the listing of the folder whose path is in path, its first entry
// in *entry. FALSE when the pattern would not fit or the folder cannot be
// listed.
static BOOL OpenFolder(OPEN_FOLDER *folder, LPCSTR path, WIN32_FIND_DATAA *entry)
{
    CHAR pattern[MAX_PATH];
    if (!JoinPath(pattern, sizeof(pattern), path, "*"))
        return FALSE;
    folder->Search = FindFirstFileA(pattern, entry);
    folder->Length = static_cast<DWORD>(lstrlenA(path));
    return folder->Search != INVALID_HANDLE_VALUE;
}

// Entries are searched depth first, in the order the listing gives them:
// a folder's entries come before the entries after it. The open folders
// are kept in one array, not on the call stack, so a deep tree takes no
// more stack than a flat one. A folder that cannot be listed, or an entry
// whose path would not fit MAX_PATH, is passed over.
void SearchDriverTree(LPCSTR directory, const TREE_NAME *names, DWORD count)
{
    OPEN_FOLDER folders[MAX_OPEN_FOLDERS];
    CHAR path[MAX_PATH]; // the innermost open folder, or an entry of it
    WIN32_FIND_DATAA entry;
    if (!CopyText(path, sizeof(path), directory) || !OpenFolder(&folders[0], path, &entry))
        return;
    DWORD depth = 1;
    BOOL listed = TRUE; // entry holds the next entry of the innermost folder
    while (depth > 0) {
        OPEN_FOLDER *folder = &folders[depth - 1];
        if (!listed) {
            FindClose(folder->Search);
            if (--depth > 0) {
                path[folders[depth - 1].Length] = '\0';
                listed = FindNextFileA(folders[depth - 1].Search, &entry);
            }
            continue;
        }
        BOOL isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A folder link (junction or symbolic link) is not entered; a link
        // to a file is a copy like any other.
        BOOL isFolderLink = isDirectory && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!IsDotEntry(entry.cFileName) && !isFolderLink) {
            if (isDirectory) {
                if (depth < MAX_OPEN_FOLDERS && AppendName(path, folder->Length, entry.cFileName) &&
                    OpenFolder(&folders[depth], path, &entry)) {
                    ++depth;
                    continue;
                }
            } else {
                // The entry's path is built only for a file that is
                // considered: most entries of a tree are not.
                BOOL built = FALSE;
                for (DWORD i = 0; i < count; ++i) {
                    if (lstrcmpiA(entry.cFileName, names[i].Name) != 0)
                        continue;
                    if (!built && !AppendName(path, folder->Length, entry.cFileName))
                        break;
                    built = TRUE;
                    ConsiderCandidate(names[i].Best, path, &entry);
                }
            }
            path[folder->Length] = '\0';
        }
        listed = FindNextFileA(folder->Search, &entry);
    }
}
