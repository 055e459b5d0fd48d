#include "enumerate.h"
#include "../frame/frame.h"

extern "C" BOOL WINAPI EnumPrinterDB(PRINTERDB_RECORD *records, LONG *count)
{
    if (count == NULL) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    MODEL_TABLE table;
    BOOL result = FALSE;
    if (!ReadModelList(&table) || !CountModels(&table) || !FillModels(&table, TRUE)) {
        SetLastError(ERROR_OUTOFMEMORY);
    } else if (*count == 0 || records == NULL) {
        SetLastError(ERROR_SUCCESS);
        result = TRUE;
    } else if (*count < table.Count) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        CopyBytes(records, table.Records,
                  static_cast<DWORD>(table.Count) * sizeof(PRINTERDB_RECORD));
        SetLastError(ERROR_SUCCESS);
        result = TRUE;
    }
    ReleaseModels(&table);
    *count = table.Count;
    return result;
}
