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
    // The keys are read only for records that are copied out; the record
    // block is taken for every answer, so a call fails for want of memory
    // exactly when a copy would.
    if (!ReadModelList(&table) || !CountModels(&table) ||
        !FillModels(&table, records != NULL && *count != 0 && *count >= table.Count)) {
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
