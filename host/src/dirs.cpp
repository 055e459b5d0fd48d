/* The system folders. Both builds report the same texts: the Windows
 * directory is "C:\windows" and the rest lie under it. The folders are only
 * named here; they need not exist. Without a root there is no drive C:, and
 * the functions fail. */
#include <string.h>

#include "host_internal.h"
#include "quvdb_host.h"
#include "quvdb_width.h"

static const char kWindowsDirectory[] = "C:\\windows";
static const char kSystemDirectory[] = "C:\\windows\\system32";
/* The environments a local spooler knows, and their driver folders. A
 * process's own environment is that of its width, as 64-bit Windows answers
 * a 64-bit process with "Windows x64" and a 32-bit one with "Windows NT x86"
 * (QUVDB_PRINTER_ENVIRONMENT, from the build's table of widths). */
typedef struct DRIVER_ENVIRONMENT {
    const char *name;
    const char *directory;
} DRIVER_ENVIRONMENT;
static const DRIVER_ENVIRONMENT kEnvironments[] = {
    {"Windows NT x86", "C:\\windows\\system32\\spool\\drivers\\w32x86"},
    {"Windows 4.0", "C:\\windows\\system32\\spool\\drivers\\win40"},
    {"Windows x64", "C:\\windows\\system32\\spool\\drivers\\x64"},
};
static const DRIVER_ENVIRONMENT *OwnEnvironment(void)
{
    for (size_t i = 0; i < sizeof(kEnvironments) / sizeof(kEnvironments[0]); i++) {
        if (strcmp(kEnvironments[i].name, QUVDB_PRINTER_ENVIRONMENT) == 0)
            return &kEnvironments[i];
    }
    return &kEnvironments[0]; /* not reached: the table names every width's */
}

#define ERROR_ALREADY_EXISTS_CODE 183L

#define ERROR_INVALID_LEVEL_CODE 124L
#define ERROR_INVALID_ENVIRONMENT_CODE 1805L
#define ERROR_INVALID_USER_BUFFER_CODE 1784L
#define ERROR_INVALID_PRINTER_NAME_CODE 1801L

/* The size rule of GetWindowsDirectoryA and GetSystemDirectoryA: the length
 * without the NUL when the text fits, else the size needed with the NUL and
 * the buffer left alone. */
static UINT CopyDirectory(int target, const char *path, LPSTR buffer, UINT size)
{
    UINT faulted;
    if (FaultedDirectory(HostFaultOf(target), size, &faulted))
        return faulted;
    if (HostRootDir() == NULL) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    UINT length = (UINT)strlen(path);
    if (buffer == NULL || size <= length)
        return length + 1;
    memcpy(buffer, path, length + 1);
    return length;
}

extern "C" UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    return CopyDirectory(FAULT_CALL_GET_WINDOWS_DIRECTORY, kWindowsDirectory, lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    return CopyDirectory(FAULT_CALL_GET_SYSTEM_DIRECTORY, kSystemDirectory, lpBuffer, uSize);
}

/* The local spooler only, level 1. */
extern "C" BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf,
                                                  LPDWORD pcbNeeded)
{
    if (HostFaultOf(FAULT_CALL_GET_PRINTER_DRIVER_DIRECTORY) == FAULT_FAIL)
        return FALSE;
    if (HostRootDir() == NULL) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (pName != NULL && pName[0] != '\0') {
        SetLastError(ERROR_INVALID_PRINTER_NAME_CODE);
        return FALSE;
    }
    const char *directory = OwnEnvironment()->directory;
    if (pEnvironment != NULL && pEnvironment[0] != '\0') {
        directory = NULL;
        for (size_t i = 0; i < sizeof(kEnvironments) / sizeof(kEnvironments[0]); i++) {
            if (HostEqualAsciiNoCase(HostCodePage(), pEnvironment, strlen(pEnvironment), kEnvironments[i].name,
                                strlen(kEnvironments[i].name)))
                directory = kEnvironments[i].directory;
        }
        if (directory == NULL) {
            SetLastError(ERROR_INVALID_ENVIRONMENT_CODE);
            return FALSE;
        }
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL_CODE);
        return FALSE;
    }
    DWORD needed = (DWORD)strlen(directory) + 1;
    if (pcbNeeded != NULL)
        *pcbNeeded = needed;
    if (cbBuf < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (pDriverDirectory == NULL) {
        SetLastError(ERROR_INVALID_USER_BUFFER_CODE);
        return FALSE;
    }
    memcpy(pDriverDirectory, directory, needed);
    /* Wine's spooler makes sure the folder exists and leaves this code behind. */
    SetLastError(ERROR_ALREADY_EXISTS_CODE);
    return TRUE;
}
