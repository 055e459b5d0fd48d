// Transcript lines: one format on both builds, bytes escaped so that any
// difference, a NUL or a byte above 127 included, shows in a text diff.
#include "differential.h"

#include <cstdarg>
#include <cstring>

// Backslash and quote are escaped as well, so quoted output has one reading: a"b becomes a\x22b.
std::string Escape(const char *bytes, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, since a negative char would index kHex out of range.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string EscapeText(const char *text)
{
    // A null pointer prints without quotes, which keeps it apart from the text "(null)".
    return text ? "\"" + Escape(text, strlen(text)) + "\"" : "(null)";
}

std::string EscapeField(const char *field, size_t size)
{
    // Callers fill records with 0xCC before a call; one changed byte is enough to show the field's
    // content instead.
    size_t marked = 0;
    while (marked < size && field[marked] == '\xCC')
        marked++;
    if (size > 0 && marked == size)
        return "untouched";
    const void *nul = memchr(field, '\0', size);
    size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - field) : size;
    return "\"" + Escape(field, length) + "\"" + (nul ? "" : "!unterminated");
}

static bool HostOnly;

void SetHostOnly(bool on) { HostOnly = on; }

void Say(const char *format, ...)
{
    if (HostOnly)
        fputs("host-only: ", stdout);
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fputc('\n', stdout);
}

void BeginCase(const char *kind, const std::string &name)
{
    // The name goes in as an argument, so a "%" in a path is not taken for a format.
    Say("== %s %s", kind, name.c_str());
}

Random::Random(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u)
{
    // Zero would stay zero through each shift and xor.
    if (state == 0)
        state = 1;
}

uint32_t Random::Next()
{
    // xorshift32: plain 32-bit arithmetic, the same on every compiler.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// An n of 0 gives 0 without advancing the state, whereas 1 gives 0 and does advance it.
uint32_t Random::Below(uint32_t n) { return n ? Next() % n : 0; }
bool Random::OneIn(uint32_t n) { return Below(n) == 0; }
