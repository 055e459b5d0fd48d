#include "../database/database.h"
#include "../locator/locator.h"
#include "../frame/frame.h"

extern "C" BOOL WINAPI GetPrinterDB(LPCSTR model, PRINTERDB_RECORD *record)
{
    if (model == NULL || model[0] == '\0') {
        Trace("Err A\n");
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (!ReadModelSection(model, record)) {
        SetLastError(ERROR_DLL_NOT_FOUND);
        Trace("Err B\n");
        return FALSE;
    }
    DWORD error = GetDllPath(record->LoadDLL, record->Version);
    if (error != ERROR_SUCCESS) {
        Trace("Err C\n");
        SetLastError(error);
        return FALSE;
    }
    error = GetDllPath(record->ResDLL, 0);
    if (error != ERROR_SUCCESS) {
        Trace("Err D\n");
        SetLastError(error);
        return FALSE;
    }
    Trace("GetPrinterDB OK\n");
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
