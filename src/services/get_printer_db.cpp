#include "module_path.h"
#include "../frame/frame.h"

// A model name that lies in the record itself (GetPrinterDB on a record's
// own ModelName, as EnumPrinterDB returns it) would be wiped when the record
// is zeroed: the section is then read by a copy taken first. The copy holds
// any name that starts inside the record and ends within as many bytes as
// the record has.
static BOOL LiesInRecord(LPCSTR model, const PRINTERDB_RECORD *record)
{
    UINT_PTR at = reinterpret_cast<UINT_PTR>(model);
    UINT_PTR start = reinterpret_cast<UINT_PTR>(record);
    return record != NULL && at >= start && at - start < sizeof(*record);
}

extern "C" BOOL WINAPI GetPrinterDB(LPCSTR model, PRINTERDB_RECORD *record)
{
    if (model == NULL || model[0] == '\0') {
        Trace("Err A\n");
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    CHAR copy[sizeof(PRINTERDB_RECORD) + 1];
    BOOL named = TRUE; // FALSE: the name runs on past the record it lies in
    if (LiesInRecord(model, record)) {
        named = CopyText(copy, sizeof(copy), model);
        model = copy;
    }
    MODEL_MODULES modules;
    if (!named || !FindModelModules(model, record, &modules)) {
        SetLastError(ERROR_DLL_NOT_FOUND);
        Trace("Err B\n");
        return FALSE;
    }
    // After a main module that fails, ResDLL keeps the bare name.
    DWORD error = ResolveModule(&modules, MAIN_MODULE, "Err C\n");
    if (error == ERROR_SUCCESS)
        error = ResolveModule(&modules, RESOURCE_MODULE, "Err D\n");
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    Trace("GetPrinterDB OK\n");
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
