// Texts as the output writes them: JSON strings, and the text output's
// escaped control bytes.
#include <cstdio>

#include "quvdb.h"

std::string JsonText(const std::string& ansi) {
    // The conversion comes before the escaping: in some ANSI code pages 0x5C can be the second
    // byte of a character, while in UTF-8 that byte is always a real backslash.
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
