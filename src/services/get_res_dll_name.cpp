#include "module_path.h"
#include "quvdb32.h"
#include "../frame/frame.h"

typedef DWORD (*RESOLVE_MODULE)(LPCSTR model, LPSTR out, LONG *size);

// One module's part of GetResDLLName: resolved once for its size and, when
// the caller's buffer is given and large enough, once more to fill it. The
// second resolution is checked too: the installed files may have changed
// in between, and a buffer that does not hold the path is no success.
static DWORD ReportModulePath(RESOLVE_MODULE resolve, LPCSTR model, LPSTR buffer, LONG *size,
                              LPCSTR failTrace, LPCSTR tooSmallTrace)
{
    LONG needed = 0;
    DWORD error = resolve(model, NULL, &needed);
    if (error != ERROR_SUCCESS) {
        Trace(failTrace);
        return error;
    }
    if (size == NULL)
        return ERROR_SUCCESS;
    if (buffer == NULL || *size == 0) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        Trace(tooSmallTrace);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    LONG capacity = *size;
    error = resolve(model, buffer, size);
    if (error != ERROR_SUCCESS) {
        Trace(failTrace);
        return error;
    }
    if (*size > capacity) {
        Trace(tooSmallTrace);
        return ERROR_INSUFFICIENT_BUFFER; // *size holds the new size needed
    }
    return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI GetResDLLName(LPCSTR model, LPSTR loadPath, LONG *loadSize, LPSTR resPath,
                                     LONG *resSize)
{
    Trace("GetResDLLName start\n");
    if (model == NULL || model[0] == '\0') {
        Trace("err 1\n");
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    DWORD error = ReportModulePath(GetLoadDllPath, model, loadPath, loadSize, "err 2\n", "err 3\n");
    if (error == ERROR_SUCCESS)
        error = ReportModulePath(GetResDllPath, model, resPath, resSize, "err 4\n", "err 5\n");
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    Trace("GetResDLLName end\n");
    Trace(loadPath);
    Trace("\n");
    Trace(resPath);
    Trace("\n");
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
