#include "module_path.h"
#include "../frame/frame.h"

BOOL FindModelModules(LPCSTR model, PRINTERDB_RECORD *record, MODEL_MODULES *modules)
{
    if (!ReadModelSection(model, record))
        return FALSE;
    WantModule(&modules->Module[MAIN_MODULE], record->LoadDLL, sizeof(record->LoadDLL),
               record->Version);
    WantModule(&modules->Module[RESOURCE_MODULE], record->ResDLL, sizeof(record->ResDLL), 0);
    SearchModules(modules->Module, MAX_WANTED_MODULES);
    return TRUE;
}

DWORD ResolveModule(MODEL_MODULES *modules, DWORD which, LPCSTR failTrace)
{
    DWORD error = TakeModulePath(&modules->Module[which]);
    if (error != ERROR_SUCCESS)
        Trace(failTrace);
    return error;
}

DWORD ReportModulePath(LPCSTR path, LPSTR buffer, LONG *size, LPCSTR tooSmallTrace)
{
    if (size == NULL)
        return ERROR_SUCCESS;
    LONG needed = lstrlenA(path) + 1;
    if (buffer == NULL || *size == 0) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        Trace(tooSmallTrace);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    CopyBytes(buffer, path, static_cast<DWORD>(needed));
    *size = needed;
    return ERROR_SUCCESS;
}
