#include "locator.h"
#include "candidate.h"
#include "../frame/frame.h"
#include "../frame/system_dlls.h"
#include "../rules/rules.h"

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

static void ConsiderDriverTree(const TREE_NAME *names, DWORD count)
{
    CHAR directory[MAX_PATH];
    DWORD needed = 0;
    if (BoundGetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(directory),
                                        sizeof(directory), &needed))
        SearchDriverTree(directory, names, count);
}

void WantModule(WANTED_MODULE *module, LPSTR path, DWORD pathSize, DWORD required)
{
    module->Path = path;
    module->PathSize = pathSize;
    module->Required = required;
    module->Searched = FALSE;
    ResetBestCandidate(&module->Best);
}

void SearchModules(WANTED_MODULE *modules, DWORD count)
{
    CHAR systemDirectory[MAX_PATH];
    UINT length = GetSystemDirectoryA(systemDirectory, sizeof(systemDirectory));
    if (length == 0 || length >= sizeof(systemDirectory))
        return;
    BindSystemDlls(systemDirectory);
    BOOL searchesTree = SearchesDriverTree();
    TREE_NAME names[MAX_WANTED_MODULES];
    DWORD named = 0;
    for (DWORD i = 0; i < count && i < MAX_WANTED_MODULES; ++i) {
        modules[i].Searched = TRUE;
        // Only bare file names are searched for: anything else could reach
        // another folder or match other files.
        if (!IsBareFileName(modules[i].Path, IsDBCSLeadByte))
            continue;
        ConsiderSystemCopy(&modules[i].Best, systemDirectory, modules[i].Path);
        names[named].Name = modules[i].Path;
        names[named].Best = &modules[i].Best;
        ++named;
    }
    if (searchesTree && named > 0)
        ConsiderDriverTree(names, named);
}

DWORD TakeModulePath(WANTED_MODULE *module)
{
    if (!module->Searched)
        return ERROR_DLL_NOT_FOUND;
    if (!TakeBestPath(&module->Best, module->Path, module->PathSize)) {
        Trace("\nErr GetDllPath 1\n");
        return ERROR_DLL_NOT_FOUND;
    }
    if (BestPackedVersion(&module->Best) < module->Required) {
        Trace("\nErr GetDllPath 2\n");
        return ERROR_INVALID_DLL;
    }
    return ERROR_SUCCESS;
}
