/*
 * Resolves a model's load and resource modules. Each call reads the section into a record on its
 * own stack, GetDllPath replaces the bare name there with a path, and StorePath hands that out.
 */
#include "module_path.h"
#include "../database/database.h"
#include "../locator/locator.h"
#include "../frame/frame.h"

// A short buffer is no error here: the caller sees it by *size coming back larger than it was
// passed. size must not be null.
static void StorePath(LPCSTR path, LPSTR out, LONG *size, LPCSTR tooSmallTrace)
{
    LONG needed = lstrlenA(path) + 1;
    if (out != NULL && *size >= needed)
        CopyBytes(out, path, static_cast<DWORD>(needed));
    else
        Trace(tooSmallTrace);
    *size = needed;
}

DWORD GetLoadDllPath(LPCSTR model, LPSTR out, LONG *size)
{
    PRINTERDB_RECORD record;
    if (!ReadModelSection(model, &record)) {
        Trace(model);
        return ERROR_DLL_NOT_FOUND;
    }
    DWORD error = GetDllPath(record.LoadDLL, sizeof(record.LoadDLL), record.Version);
    if (error != ERROR_SUCCESS) {
        Trace("err B");
        return error;
    }
    StorePath(record.LoadDLL, out, size, "err C");
    return ERROR_SUCCESS;
}

DWORD GetResDllPath(LPCSTR model, LPSTR out, LONG *size)
{
    PRINTERDB_RECORD record;
    if (!ReadModelSection(model, &record))
        return ERROR_DLL_NOT_FOUND;
    // No unsigned version is below 0, so any copy passes.
    DWORD error = GetDllPath(record.ResDLL, sizeof(record.ResDLL), 0);
    if (error != ERROR_SUCCESS)
        return error;
    StorePath(record.ResDLL, out, size, NULL);
    return ERROR_SUCCESS;
}
