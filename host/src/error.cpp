/* The calling thread's last-error code. These two are the only stand-in
 * functions exported from the shared library, so callers of the host build
 * read the code the library set. */
#include <windows.h>

static thread_local DWORD t_lastError = ERROR_SUCCESS;

extern "C" __attribute__((visibility("default"))) DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

extern "C" __attribute__((visibility("default"))) void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}
