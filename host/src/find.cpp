/* Temporary: file search not yet provided; every search finds nothing. */
#include "host_internal.h"
#include "quvdb_host.h"

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}
extern "C" BOOL WINAPI FindNextFileA(HANDLE, LPWIN32_FIND_DATAA)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
extern "C" BOOL WINAPI FindClose(HANDLE)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
extern "C" int HostOpenSearchHandles(void)
{
    return 0;
}
