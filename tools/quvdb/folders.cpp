// The platform's folders and family, as it reports them at the call: where
// the database and the search places are.
#include "quvdb.h"
#include "system_dlls.h"

std::string WindowsFolder() {
    char path[MAX_PATH];
    UINT length = GetWindowsDirectoryA(path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string SystemFolder() {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// As the library takes them: VERSION.dll and WINSPOOL.DRV are no KnownDLLs,
// and an import by name would be looked for beside quvdb.exe first (in
// Downloads, say, where an administrator may run it).
void BindPlatformDlls() {
    std::string system = SystemFolder();
    if (!system.empty()) BindSystemDlls(system.c_str());
}

std::string DriverFolder() {
    char path[MAX_PATH];
    DWORD needed = 0;
    BindPlatformDlls();
    if (!BoundGetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)path, sizeof path, &needed))
        return std::string();
    path[sizeof path - 1] = '\0';
    return path;
}

bool IsNtFamily() {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // As the library does: a platform that cannot tell is treated as NT.
    return !GetVersionExA(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
