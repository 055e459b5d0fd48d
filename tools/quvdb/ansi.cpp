// ANSI text to UTF-8. On Windows through the system's ANSI code page; the
// host build reads its databases as code page 1252 (Western European), the
// stand-in's ANSI code page.
#include "quvdb.h"

#ifdef _WIN32

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return ansi;
    int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), NULL, 0);
    if (wide <= 0) return std::string();
    std::vector<WCHAR> units((size_t)wide);
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), units.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, NULL, 0, NULL, NULL);
    if (bytes <= 0) return std::string();
    std::string utf8((size_t)bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, &utf8[0], bytes, NULL, NULL);
    return utf8;
}

#else

namespace {

// Code page 1252 from 0x80 to 0x9F; the five bytes it leaves undefined map
// to the control characters of the same value, as Windows maps them.
const unsigned short kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

unsigned CodePoint1252(unsigned char c) {
    return c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
}

void AppendUtf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | cp >> 6);
        *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xE0 | cp >> 12);
        *out += (char)(0x80 | (cp >> 6 & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
    std::string utf8;
    for (unsigned char c : ansi) AppendUtf8(&utf8, CodePoint1252(c));
    return utf8;
}

#endif
