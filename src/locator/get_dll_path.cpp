#include "locator.h"
#include "candidate.h"
#include "../frame/frame.h"
#include "../frame/system_dlls.h"

// Module names from the database are bare file names. Anything that could
// reach another folder or match other files (separators, a drive, wildcards,
// characters no file name holds) is never searched for, nor is a name that
// ends in a dot or a space ("." and ".." among them): the file search drops
// those, so the system directory would yield a folder or another file.
// Names are ANSI text: a lead byte of the code page takes the next byte with
// it (a trail byte may be 0x5C or 0x7C, and is no '\' or '|'); a lead byte
// with nothing after it is no whole character.
static BOOL IsBareFileName(LPCSTR name)
{
    CHAR last = '\0'; // the last character when it is a single byte
    for (LPCSTR p = name; *p != '\0'; ++p) {
        BYTE c = static_cast<BYTE>(*p);
        if (IsDBCSLeadByte(c)) {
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

static BOOL SearchesDriverTree(void)
{
    OSVERSIONINFOA version;
    ZeroBytes(&version, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    return !GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

static void ConsiderSystemCopy(BEST_CANDIDATE *best, LPCSTR systemDirectory, LPCSTR name)
{
    CHAR path[MAX_PATH];
    if (!JoinPath(path, sizeof(path), systemDirectory, name))
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // A folder of that name competes too (by creation time).
    ConsiderCandidate(best, path, &entry);
    FindClose(search);
}

static void ConsiderDriverTree(BEST_CANDIDATE *best, LPCSTR name)
{
    CHAR directory[MAX_PATH];
    DWORD needed = 0;
    if (BoundGetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(directory),
                                        sizeof(directory), &needed))
        SearchDriverTree(best, directory, name);
}

DWORD GetDllPath(LPSTR name, DWORD nameSize, DWORD required)
{
    // The search's own record: nothing is shared with other calls.
    BEST_CANDIDATE best;
    ResetBestCandidate(&best);
    CHAR systemDirectory[MAX_PATH];
    UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
    if (length == 0 || length >= sizeof(systemDirectory))
        return ERROR_DLL_NOT_FOUND;
    BindSystemDlls(systemDirectory);
    BOOL searchesTree = SearchesDriverTree();
    if (IsBareFileName(name)) {
        ConsiderSystemCopy(&best, systemDirectory, name);
        if (searchesTree)
            ConsiderDriverTree(&best, name);
    }
    if (!TakeBestPath(&best, name, nameSize)) {
        Trace("\nErr GetDllPath 1\n");
        return ERROR_DLL_NOT_FOUND;
    }
    if (BestPackedVersion(&best) < required) {
        Trace("\nErr GetDllPath 2\n");
        return ERROR_INVALID_DLL;
    }
    return ERROR_SUCCESS;
}
