// ANSI text to UTF-8, from the system's ANSI code page (GetACP). Windows
// converts itself; on the host the stand-in's code page is 1252 (Western
// European, converted here) or 932 (Shift-JIS, converted by iconv).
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

#include <cerrno>
#include <iconv.h>

// The stand-in's own table of code page 1252.
#include "../../host/shared/codepage1252.h"

namespace {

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

// Bytes that do not convert (a lone lead byte, an unassigned code) become
// U+FFFD, so the output stays valid UTF-8.
std::string Utf8FromCodePage(const char* codePage, const std::string& ansi) {
    std::string utf8;
    iconv_t convert = iconv_open("UTF-8", codePage);
    if (convert == (iconv_t)-1) {
        // No converter on this machine: ASCII as it is, and U+FFFD for the rest.
        for (unsigned char c : ansi) utf8 += c < 0x80 ? std::string(1, (char)c) : "\xEF\xBF\xBD";
        return utf8;
    }
    char* in = const_cast<char*>(ansi.data());
    size_t inLeft = ansi.size();
    while (inLeft > 0) {
        char chunk[256];
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        size_t done = iconv(convert, &in, &inLeft, &out, &outLeft);
        utf8.append(chunk, sizeof chunk - outLeft);
        if (done == (size_t)-1 && errno != E2BIG) {
            utf8 += "\xEF\xBF\xBD";
            in++;
            inLeft--;
        }
    }
    iconv_close(convert);
    return utf8;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
    if (GetACP() == 932) return Utf8FromCodePage("CP932", ansi);
    std::string utf8;
    for (unsigned char c : ansi) AppendUtf8(&utf8, CodePage1252ToUnicode(c));
    return utf8;
}

#endif
