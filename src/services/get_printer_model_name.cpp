#include <windows.h>
#include "quvdb32.h"

// Where each kind of data record keeps its model text.
#define TAG0_SLOT 2 // a pointer to a pointer to the text
#define TAG1_SLOT 4 // a pointer to the text

static LPCSTR FindModelText(const MODEL_SOURCE *source)
{
    void *const *slots = static_cast<void *const *>(source->Data);
    if (slots == NULL)
        return NULL;
    if (source->Tag == 0) {
        LPCSTR const *text = static_cast<LPCSTR const *>(slots[TAG0_SLOT]);
        return text != NULL ? *text : NULL;
    }
    return static_cast<LPCSTR>(slots[TAG1_SLOT]);
}

extern "C" BOOL WINAPI GetPrinterModelName(const MODEL_SOURCE *source, LPSTR name, UINT size,
                                           LONG *length)
{
    if (source == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An unknown tag selects nothing: success, nothing written.
    if (source->Tag != 0 && source->Tag != 1)
        return TRUE;
    LPCSTR text = FindModelText(source);
    if (text == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (length == NULL) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    LONG textLength = lstrlenA(text);
    if (name == NULL) {
        *length = textLength + 1;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // strncpy: at most size bytes, NUL-padded; no NUL when the text fills it.
    UINT i = 0;
    for (; i < size && text[i] != '\0'; ++i)
        name[i] = text[i];
    for (; i < size; ++i)
        name[i] = '\0';
    *length = textLength;
    return TRUE;
}
