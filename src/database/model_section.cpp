/*
 * Reads one model's three keys in turn and gives up at the first that yields nothing.
 */
#include "database.h"
#include "../frame/frame.h"

BOOL ReadModelSection(LPCSTR model, PRINTERDB_RECORD *record)
{
    if (model == NULL || record == NULL)
        return FALSE;
    ZeroBytes(record, sizeof(*record));
    CHAR path[DATABASE_PATH_SIZE];
    GetDatabasePath(path);

    // A value too long for its field is cut to fit and still counts as found.
    if (GetPrivateProfileStringA(model, "LoadDLL", "", record->LoadDLL,
                                 sizeof(record->LoadDLL), path) == 0) {
        Trace("Err D\n");
        return FALSE;
    }
    if (GetPrivateProfileStringA(model, "ResDLL", "", record->ResDLL,
                                 sizeof(record->ResDLL), path) == 0) {
        Trace("Err E\n");
        return FALSE;
    }
    // The version text stays local, since the record keeps only its packed form.
    CHAR version[MAX_PATH];
    if (GetPrivateProfileStringA(model, "Version", "", version, sizeof(version), path) == 0) {
        Trace("Err F\n");
        return FALSE;
    }
    record->Version = PackVersionText(version);
    return TRUE;
}
