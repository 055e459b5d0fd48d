#include "enumerate.h"
#include "../frame/frame.h"

extern "C" DWORD WINAPI EnumPrinterModel(LPSTR list, LONG *size)
{
    if (size == NULL) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    MODEL_TABLE table;
    LONG total = 0;
    DWORD result = 0;
    if (!ReadModelList(&table) || !CountModels(&table)) {
        SetLastError(ERROR_OUTOFMEMORY);
    } else {
        // The caller's text is emptied as soon as the models are counted.
        if (list != NULL && *size > 0)
            list[0] = '\0';
        // The names come from the list alone, no record is made of them;
        // a list of more names than records could hold fails as before.
        if (!ModelRecordsFit(&table)) {
            SetLastError(ERROR_OUTOFMEMORY);
        } else {
            total = JoinModelNames(table.List, NULL);
            if (*size == 0 || list == NULL) {
                SetLastError(ERROR_SUCCESS);
                result = static_cast<DWORD>(table.Count);
            } else if (*size < total) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
            } else {
                JoinModelNames(table.List, list);
                SetLastError(ERROR_SUCCESS);
                result = static_cast<DWORD>(table.Count);
            }
        }
    }
    ReleaseModels(&table);
    *size = total;
    return result;
}
