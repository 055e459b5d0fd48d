#include "system_dlls.h"
#include "frame.h"

// The modules, in the order they are bound, and the functions taken from
// each, in the order of their slots in a BOUND_MODULE. The spooler comes
// first: it imports VERSION.dll itself (Wine's does), so its own imports
// must come from the system directory as well, not from the folder of the
// calling program (see LoadSystemDll), and the planting test sees it.
enum { WINSPOOL_DRV, VERSION_DLL, SYSTEM_DLL_COUNT };
enum { GET_FILE_VERSION_INFO_SIZE, GET_FILE_VERSION_INFO, VER_QUERY_VALUE };
enum { GET_PRINTER_DRIVER_DIRECTORY };
enum { MOST_FUNCTIONS = 3 };

struct SYSTEM_DLL {
    LPCSTR FileName;
    DWORD Count;
    LPCSTR Functions[MOST_FUNCTIONS];
};

static const SYSTEM_DLL SystemDlls[SYSTEM_DLL_COUNT] = {
    {"WINSPOOL.DRV", 1, {"GetPrinterDriverDirectoryA", NULL, NULL}},
    {"VERSION.dll", 3, {"GetFileVersionInfoSizeA", "GetFileVersionInfoA", "VerQueryValueA"}},
};

struct BOUND_MODULE {
    HMODULE Module;
    FARPROC Functions[MOST_FUNCTIONS];
};

// Publication. Each thread that finds a module unbound loads it and finds
// its functions on its own, into a table on its stack; only a fully built
// table is published. The first thread to move the module's state from
// UNBOUND to PUBLISHING (InterlockedCompareExchange) copies its table into
// the static one and then sets BOUND (InterlockedExchange, a full barrier,
// so the table's stores are seen before the state). A thread that loses
// releases its own module reference (the winner's keeps the module loaded)
// and waits the few stores until the state is BOUND. Readers take the state
// with an interlocked call too, so they see the table the winner wrote.
// A bound table never changes again, and its module is never freed.
enum { UNBOUND = 0, PUBLISHING = 1, BOUND = 2 };
static LONG volatile States[SYSTEM_DLL_COUNT];
static BOUND_MODULE Tables[SYSTEM_DLL_COUNT];

static LONG StateOf(int which)
{
    // Exchanges BOUND for BOUND: a read with a barrier, which every state
    // leaves as it is.
    return InterlockedCompareExchange(&States[which], BOUND, BOUND);
}

// A module reference with every function found, or FALSE with nothing held.
// By full path, and with the altered search order, so that the module's own
// imports are looked for in its folder (the system directory) and then the
// system's folders, never in the calling program's folder. The flag is known
// to every system back to the first 32-bit ones, unlike
// LOAD_LIBRARY_SEARCH_SYSTEM32, which old systems reject.
static BOOL LoadSystemDll(const SYSTEM_DLL *dll, LPCSTR systemDirectory, BOUND_MODULE *table)
{
    CHAR path[MAX_PATH];
    if (!JoinPath(path, sizeof(path), systemDirectory, dll->FileName))
        return FALSE;
    ZeroBytes(table, sizeof(*table));
    table->Module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (table->Module == NULL)
        return FALSE;
    for (DWORD i = 0; i < dll->Count; ++i) {
        table->Functions[i] = GetProcAddress(table->Module, dll->Functions[i]);
        if (table->Functions[i] == NULL) {
            FreeLibrary(table->Module);
            return FALSE;
        }
    }
    return TRUE;
}

static void PublishSystemDll(int which, const BOUND_MODULE *table)
{
    if (InterlockedCompareExchange(&States[which], PUBLISHING, UNBOUND) == UNBOUND) {
        Tables[which] = *table;
        InterlockedExchange(&States[which], BOUND);
        return;
    }
    FreeLibrary(table->Module);
    while (StateOf(which) != BOUND)
        Sleep(0);
}

void BindSystemDlls(LPCSTR systemDirectory)
{
    DWORD error = GetLastError();
    BOOL changed = FALSE;
    for (int which = 0; which < SYSTEM_DLL_COUNT; ++which) {
        if (StateOf(which) == BOUND)
            continue;
        changed = TRUE;
        BOUND_MODULE table;
        if (LoadSystemDll(&SystemDlls[which], systemDirectory, &table))
            PublishSystemDll(which, &table);
    }
    if (changed)
        SetLastError(error);
}

// The function in slot of the bound module which, or NULL while unbound.
static FARPROC BoundFunction(int which, int slot)
{
    if (StateOf(which) != BOUND) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    return Tables[which].Functions[slot];
}

// FARPROC takes no arguments; the cast goes through void (*)(void), which
// the compiler accepts as the one generic function pointer type.
template <typename FUNCTION> static FUNCTION AsFunction(FARPROC function)
{
    return reinterpret_cast<FUNCTION>(reinterpret_cast<void (*)(void)>(function));
}

typedef DWORD(WINAPI *GET_FILE_VERSION_INFO_SIZE_A)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI *GET_FILE_VERSION_INFO_A)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *VER_QUERY_VALUE_A)(LPCVOID, LPCSTR, LPVOID *, PUINT);
typedef BOOL(WINAPI *GET_PRINTER_DRIVER_DIRECTORY_A)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);

DWORD BoundGetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle)
{
    FARPROC function = BoundFunction(VERSION_DLL, GET_FILE_VERSION_INFO_SIZE);
    if (function == NULL)
        return 0;
    return AsFunction<GET_FILE_VERSION_INFO_SIZE_A>(function)(path, handle);
}

BOOL BoundGetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data)
{
    FARPROC function = BoundFunction(VERSION_DLL, GET_FILE_VERSION_INFO);
    if (function == NULL)
        return FALSE;
    return AsFunction<GET_FILE_VERSION_INFO_A>(function)(path, handle, size, data);
}

BOOL BoundVerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID *value, PUINT length)
{
    FARPROC function = BoundFunction(VERSION_DLL, VER_QUERY_VALUE);
    if (function == NULL)
        return FALSE;
    return AsFunction<VER_QUERY_VALUE_A>(function)(block, subBlock, value, length);
}

BOOL BoundGetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer,
                                     DWORD size, LPDWORD needed)
{
    FARPROC function = BoundFunction(WINSPOOL_DRV, GET_PRINTER_DRIVER_DIRECTORY);
    if (function == NULL)
        return FALSE;
    return AsFunction<GET_PRINTER_DRIVER_DIRECTORY_A>(function)(server, environment, level, buffer,
                                                               size, needed);
}
