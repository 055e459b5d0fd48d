/* Modules: the stand-in is this platform's VERSION.dll and WINSPOOL.DRV, so
 * LoadLibraryExA gives a module for those two file names, whatever folder the
 * path names (nothing is read from disk), and GetProcAddress finds their
 * functions by name. References are counted, as the loader counts them, so
 * that a test sees what the library keeps and what it releases. */
#include <string.h>
#include <strings.h>
#include <sched.h>
#include <time.h>

#include "host_internal.h"
#include "quvdb_host.h"

struct HOST_FUNCTION {
    const char *name;
    FARPROC function;
};

struct HOST_MODULE {
    HINSTANCE__ handle; /* the module's HMODULE is its address */
    const char *fileName;
    const HOST_FUNCTION *functions;
    size_t count;
};

/* FARPROC takes no arguments: each function is cast through void (*)(void). */
template <typename FUNCTION> static FARPROC AsFarProc(FUNCTION function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(function));
}

static const HOST_FUNCTION g_versionFunctions[] = {
    {"GetFileVersionInfoSizeA", AsFarProc(GetFileVersionInfoSizeA)},
    {"GetFileVersionInfoA", AsFarProc(GetFileVersionInfoA)},
    {"VerQueryValueA", AsFarProc(VerQueryValueA)},
};
static const HOST_FUNCTION g_spoolerFunctions[] = {
    {"GetPrinterDriverDirectoryA", AsFarProc(GetPrinterDriverDirectoryA)},
};

static HOST_MODULE g_modules[] = {
    {{0}, "VERSION.dll", g_versionFunctions, sizeof(g_versionFunctions) / sizeof(g_versionFunctions[0])},
    {{0}, "WINSPOOL.DRV", g_spoolerFunctions, sizeof(g_spoolerFunctions) / sizeof(g_spoolerFunctions[0])},
};

static int g_references; /* all modules together; atomic */

static HOST_MODULE *ModuleOf(HMODULE handle)
{
    for (HOST_MODULE &module : g_modules)
        if (handle == &module.handle)
            return &module;
    return NULL;
}

/* The search flags only say where a module's own imports come from; the
 * stand-in's modules import nothing. */
extern "C" HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    (void)dwFlags;
    if (hFile != NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (HostFaultOfCall(FAULT_CALL_LOAD_LIBRARY, lpLibFileName, NULL) == FAULT_FAIL || lpLibFileName == NULL) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    const char *name = lpLibFileName;
    for (const char *p = lpLibFileName; *p != '\0'; ++p)
        if (HostIsSeparator(*p) || *p == ':')
            name = p + 1;
    for (HOST_MODULE &module : g_modules) {
        if (strcasecmp(name, module.fileName) != 0)
            continue;
        if (HostBindingFails(module.fileName))
            break;
        __atomic_add_fetch(&g_references, 1, __ATOMIC_SEQ_CST);
        return &module.handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NULL;
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    return LoadLibraryExA(lpLibFileName, NULL, 0);
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (ModuleOf(hLibModule) == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    __atomic_sub_fetch(&g_references, 1, __ATOMIC_SEQ_CST);
    return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    HOST_MODULE *module = ModuleOf(hModule);
    if (module == NULL) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    /* A name, not an ordinal (an ordinal is a pointer below 0x10000). */
    BOOL named = reinterpret_cast<UINT_PTR>(lpProcName) > 0xFFFF;
    if (HostFaultOfCall(FAULT_CALL_GET_PROC_ADDRESS, named ? lpProcName : NULL, NULL) == FAULT_FAIL || !named ||
        HostBindingFails(lpProcName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    for (size_t i = 0; i < module->count; ++i)
        if (strcmp(module->functions[i].name, lpProcName) == 0)
            return module->functions[i].function;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
}

extern "C" void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    struct timespec wait = {(time_t)(dwMilliseconds / 1000), (long)(dwMilliseconds % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

extern "C" int HostModuleReferences(void)
{
    return __atomic_load_n(&g_references, __ATOMIC_SEQ_CST);
}
