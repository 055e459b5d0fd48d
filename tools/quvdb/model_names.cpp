// The model names as EnumPrinterModel joins them.
#include "quvdb.h"

DWORD ReadModelNames(PFN_ENUMPRINTERMODEL enumerate, std::string* text, DWORD* error) {
    for (int attempt = 0; attempt < kEnumerationTries; attempt++) {
        LONG size = 0;
        if (enumerate(NULL, &size) == 0) {
            *error = GetLastError();
            return 0;
        }
        std::vector<char> buffer((size_t)(size > 0 ? size : 1), '\0');
        size = (LONG)buffer.size();
        // The count of the call that gave the text, not of the size query.
        DWORD count = enumerate(buffer.data(), &size);
        if (count != 0) {
            buffer.back() = '\0';
            *text = buffer.data();
            return count;
        }
        *error = GetLastError();
        if (*error != ERROR_INSUFFICIENT_BUFFER) return 0;
    }
    return 0;
}
