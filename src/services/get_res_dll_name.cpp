#include "module_path.h"
#include "quvdb32.h"
#include "../frame/frame.h"

// Both modules come from one search, so each size and path reported by one
// call agree; the resource module is reported only once the main module is.
extern "C" BOOL WINAPI GetResDLLName(LPCSTR model, LPSTR loadPath, LONG *loadSize, LPSTR resPath,
                                     LONG *resSize)
{
    Trace("GetResDLLName start\n");
    if (model == NULL || model[0] == '\0') {
        Trace("err 1\n");
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    PRINTERDB_RECORD record;
    MODEL_MODULES modules;
    DWORD error = ERROR_DLL_NOT_FOUND;
    if (!FindModelModules(model, &record, &modules)) {
        Trace(model);
        Trace("err 2\n");
    } else {
        error = ResolveModule(&modules, MAIN_MODULE, "err B");
        if (error != ERROR_SUCCESS)
            Trace("err 2\n");
        else
            error = ReportModulePath(record.LoadDLL, loadPath, loadSize, "err 3\n");
        if (error == ERROR_SUCCESS)
            error = ResolveModule(&modules, RESOURCE_MODULE, "err 4\n");
        if (error == ERROR_SUCCESS)
            error = ReportModulePath(record.ResDLL, resPath, resSize, "err 5\n");
    }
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
