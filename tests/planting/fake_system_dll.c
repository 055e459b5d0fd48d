/* A planted system DLL, for the planting test: built as VERSION.dll
 * (FAKE_VERSION) or as WINSPOOL.DRV, with the functions the library takes
 * from the real one, all failing. Loading it leaves a marker file beside
 * it: "<its own path>.planted". */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    char path[MAX_PATH + 16];
    DWORD length;
    HANDLE marker;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    length = GetModuleFileNameA(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    lstrcatA(path, ".planted");
    marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    return TRUE;
}

#ifdef FAKE_VERSION
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle)
{
    (void)path;
    if (handle != NULL)
        *handle = 0;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data)
{
    (void)path, (void)handle, (void)size, (void)data;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID *value, PUINT length)
{
    (void)block, (void)subBlock, (void)value, (void)length;
    return FALSE;
}
#else
__declspec(dllexport) BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level,
                                                             LPBYTE buffer, DWORD size, LPDWORD needed)
{
    (void)server, (void)environment, (void)level, (void)buffer, (void)size, (void)needed;
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
}
#endif
