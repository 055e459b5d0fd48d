// Versions as text, error names, and JSON strings.
#include <cstdio>

#include "quvdb.h"

std::string PackedVersionText(DWORD packed) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (unsigned long)(packed >> 24 & 0xFF),
                  (unsigned long)(packed >> 16 & 0xFF), (unsigned long)(packed >> 8 & 0xFF),
                  (unsigned long)(packed & 0xFF));
    return text;
}

std::string FileVersionText(DWORD ms, DWORD ls) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(ms),
                  (unsigned long)LOWORD(ms), (unsigned long)HIWORD(ls), (unsigned long)LOWORD(ls));
    return text;
}

DWORD PackModuleVersion(DWORD ms, DWORD ls) {
    return (DWORD)(HIWORD(ms) & 0xFF) << 24 | (DWORD)(LOWORD(ms) & 0xFF) << 16 |
           (DWORD)(HIWORD(ls) & 0xFF) << 8 | (DWORD)(LOWORD(ls) & 0xFF);
}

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

std::string JsonText(const std::string& ansi) {
    std::string utf8 = AnsiToUtf8(ansi), out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string JsonTextOrNull(bool present, const std::string& ansi) {
    return present ? JsonText(ansi) : "null";
}

std::string ShownText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out;
}
