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
        if (!FillModels(&table, FALSE)) {
            SetLastError(ERROR_OUTOFMEMORY);
        } else {
            for (LONG i = 0; i < table.Count; ++i)
                total += lstrlenA(table.Records[i].ModelName) + 1;
            if (*size == 0 || list == NULL) {
                SetLastError(ERROR_SUCCESS);
                result = static_cast<DWORD>(table.Count);
            } else if (*size < total) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
            } else {
                CHAR *out = list;
                for (LONG i = 0; i < table.Count; ++i) {
                    if (i > 0)
                        *out++ = ',';
                    DWORD length = static_cast<DWORD>(lstrlenA(table.Records[i].ModelName));
                    CopyBytes(out, table.Records[i].ModelName, length + 1);
                    out += length;
                }
                SetLastError(ERROR_SUCCESS);
                result = static_cast<DWORD>(table.Count);
            }
        }
    }
    ReleaseModels(&table);
    *size = total;
    return result;
}
