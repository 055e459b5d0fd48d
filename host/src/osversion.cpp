/* GetVersionExA: the platform family comes from QUVDB_HOST_PLATFORM; the
 * numbers are those of a plausible system of that family (Windows 7 SP1,
 * as Wine reports by default, or Windows 98 SE). */
#include <string.h>

#include "host_internal.h"
#include "quvdb_host.h"

extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    if (HostFaultOf(FAULT_CALL_GET_VERSION_EX) == FAULT_FAIL)
        return FALSE;
    if (lpVersionInformation == NULL) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOEXA info;
    memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = size;
    if (HostIsPlatform9x()) {
        info.dwMajorVersion = 4;
        info.dwMinorVersion = 10;
        info.dwBuildNumber = 0x040A08AE; /* 9x keeps major and minor in the high word */
        info.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        strcpy(info.szCSDVersion, " A");
    } else {
        info.dwMajorVersion = 6;
        info.dwMinorVersion = 1;
        info.dwBuildNumber = 7601;
        info.dwPlatformId = VER_PLATFORM_WIN32_NT;
        strcpy(info.szCSDVersion, "Service Pack 1");
        info.wServicePackMajor = 1;
        info.wProductType = 1; /* workstation */
    }
    memcpy(lpVersionInformation, &info, size);
    return TRUE;
}
