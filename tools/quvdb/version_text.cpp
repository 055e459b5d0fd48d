// Versions as text: a packed version, a file version.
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
