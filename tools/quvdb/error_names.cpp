// The names of the error codes that the tool meets.
#include "quvdb.h"

// Turns an error code into text for messages and JSON: ErrorName gives the symbolic name, or
// "error" for a code not listed, and ErrorHead adds the number, so that an unlisted 1450 still
// reads "error (1450)".
const char* ErrorName(DWORD code) {
    switch (code) {
    case 0: return "ERROR_SUCCESS";
    case 2: return "ERROR_FILE_NOT_FOUND";
    case 3: return "ERROR_PATH_NOT_FOUND";
    case 5: return "ERROR_ACCESS_DENIED";
    case 6: return "ERROR_INVALID_HANDLE";
    case 8: return "ERROR_NOT_ENOUGH_MEMORY";
    case 14: return "ERROR_OUTOFMEMORY";
    case 32: return "ERROR_SHARING_VIOLATION";
    case 122: return "ERROR_INSUFFICIENT_BUFFER";
    case 487: return "ERROR_INVALID_ADDRESS";
    case 1154: return "ERROR_INVALID_DLL";
    case 1157: return "ERROR_DLL_NOT_FOUND";
    default: return "error";
    }
}

std::string ErrorHead(DWORD code) {
    return std::string(ErrorName(code)) + " (" + std::to_string((unsigned long)code) + ")";
}
