/* Temporary: version reading not yet provided; no file has a version resource. */
#include "host_internal.h"
#include "quvdb_host.h"

extern "C" DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
}
extern "C" BOOL WINAPI GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID)
{
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
}
extern "C" BOOL WINAPI VerQueryValueA(LPCVOID, LPCSTR, LPVOID *, PUINT)
{
    return FALSE;
}
