/* OpenFile in its existence-test mode (OF_EXIST): opens the file to see that
 * it can be opened, closes it again and reports the full path. A name
 * without a folder is looked for in the Windows directory, then in the
 * system directory. Other modes are not provided. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "quvdb_host.h"

/* OpenFile's value for a file it opened and closed again. */
static const HFILE kExistsResult = 1;

static BOOL HasFolder(LPCSTR name)
{
    return strchr(name, '\\') != NULL || strchr(name, '/') != NULL || strchr(name, ':') != NULL;
}

static void FillResult(LPOFSTRUCT ofs, const char *windowsPath, DWORD error)
{
    if (ofs == NULL)
        return;
    ofs->cBytes = (BYTE)sizeof(OFSTRUCT);
    ofs->nErrCode = (WORD)error; /* fFixedDisk is left alone, as on Wine */
    if (windowsPath != NULL) {
        size_t length = strlen(windowsPath);
        if (length > OFS_MAXPATHNAME - 1)
            length = OFS_MAXPATHNAME - 1;
        memcpy(ofs->szPathName, windowsPath, length);
        ofs->szPathName[length] = '\0';
    }
}

/* 0 when the file at path can be opened for reading, else a Win32 error. */
static DWORD TryOpen(LPCSTR path, HOST_PATH *mapped)
{
    DWORD error = 0;
    if (!HostMapPath(path, mapped, &error))
        return error;
    struct stat st;
    int fd = -1;
    if (stat(mapped->host, &st) != 0 || S_ISDIR(st.st_mode) ||
        (fd = open(mapped->host, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        return HostMissingFileError(mapped->host);
    close(fd);
    return 0;
}

extern "C" HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle)
{
    if (HostFaultOfCall(FAULT_CALL_OPEN_FILE, lpFileName, NULL) == FAULT_FAIL) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        FillResult(lpReOpenBuff, NULL, ERROR_FILE_NOT_FOUND);
        return HFILE_ERROR;
    }
    if ((uStyle & ~(UINT)OF_EXIST) != 0 || !(uStyle & OF_EXIST)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        FillResult(lpReOpenBuff, NULL, ERROR_CALL_NOT_IMPLEMENTED);
        return HFILE_ERROR;
    }
    if (lpFileName == NULL || lpFileName[0] == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        FillResult(lpReOpenBuff, NULL, ERROR_FILE_NOT_FOUND);
        return HFILE_ERROR;
    }

    HOST_PATH mapped;
    DWORD error = TryOpen(lpFileName, &mapped);
    if (error == ERROR_FILE_NOT_FOUND && !HasFolder(lpFileName)) {
        size_t length = strlen(lpFileName);
        char *inSystem = (char *)malloc(length + sizeof("C:\\windows\\system32\\"));
        if (inSystem != NULL) {
            strcpy(inSystem, "C:\\windows\\system32\\");
            strcat(inSystem, lpFileName);
            HOST_PATH second;
            if (TryOpen(inSystem, &second) == 0) {
                HostFreePath(&mapped);
                mapped = second;
                error = 0;
            } else {
                HostFreePath(&second);
            }
            free(inSystem);
        }
    }
    /* The full path keeps the drive letter as given. */
    if (mapped.windows != NULL && lpFileName[0] != '\0' && lpFileName[1] == ':')
        mapped.windows[0] = lpFileName[0];
    if (error == ERROR_PATH_NOT_FOUND)
        error = ERROR_FILE_NOT_FOUND; /* OpenFile does not tell a missing folder apart */
    FillResult(lpReOpenBuff, mapped.windows, error);
    HostFreePath(&mapped);
    SetLastError(error); /* ERROR_SUCCESS too, as Wine does */
    return error != 0 ? HFILE_ERROR : kExistsResult;
}
