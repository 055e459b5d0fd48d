// The library's rules on the database's text (see rules.h): the shared
// rules of src/rules, on std::string and the tool's lead-byte table, and
// the tool's own matching of section names.
#include "rules.h"

namespace {

struct LEAD_BYTES {
    bool lead[256];
};

LEAD_BYTES AskLeadBytes() {
    LEAD_BYTES table;
    for (int b = 0; b < 256; b++) table.lead[b] = IsDBCSLeadByte((BYTE)b) != FALSE;
    return table;
}

BYTE FoldedByte(BYTE c) {
    return c >= 'A' && c <= 'Z' ? (BYTE)(c - 'A' + 'a') : c;
}

}  // namespace

bool IsLeadByte(BYTE byte) {
    // Made once, safely on any thread (a static's first use is locked).
    static const LEAD_BYTES table = AskLeadBytes();
    return table.lead[byte];
}

namespace {

// The table as the shared rules take a lead-byte test.
BOOL WINAPI TableLeadByte(BYTE byte) {
    return IsLeadByte(byte) ? TRUE : FALSE;
}

}  // namespace

std::vector<std::string> WalkedNames(const std::string& section) {
    // The section alone as a list: its NUL and the list's.
    const std::string list = section + '\0';
    std::vector<std::string> parts;
    NAME_CURSOR cursor = {list.c_str(), FALSE};
    LPCSTR name, end;
    while (TakeModelName(&cursor, &name, &end)) parts.push_back(std::string(name, end));
    return parts;
}

std::string ListedName(const std::string& name) {
    return name.substr(0, CutModelName(name.data(), (DWORD)name.size(), TableLeadByte));
}

std::vector<std::string> ListedNames(const std::string& section) {
    std::vector<std::string> listed;
    for (const std::string& name : WalkedNames(section)) listed.push_back(ListedName(name));
    return listed;
}

// Character by character: a double-byte character matches only itself, a
// single byte ignoring the case of ASCII letters. Other letters keep their
// case (the profile function reads [\xC9m] and [\xE9m] as two sections).
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        BYTE x = (BYTE)a[i], y = (BYTE)b[i];
        if (IsLeadByte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            i++;
            continue;
        }
        if (FoldedByte(x) != FoldedByte(y)) return false;
    }
    return true;
}

std::string FoldedName(const std::string& name) {
    std::string folded(name);
    for (size_t i = 0; i < folded.size(); i++) {
        if (IsLeadByte((BYTE)folded[i]) && i + 1 < folded.size())
            i++;
        else
            folded[i] = (char)FoldedByte((BYTE)folded[i]);
    }
    return folded;
}

size_t SectionReadBy(const std::vector<std::string>& sections, const std::string& model) {
    for (size_t i = 0; i < sections.size(); i++)
        if (SameName(sections[i], model)) return i;
    return std::string::npos;
}

// Whether the value is searched for is the shared rule's answer; why not
// is the tool's own reading, character by character in the ANSI code page:
// a trail byte 0x5C is no '\\', and a lead byte with nothing after it is
// half a character. An empty value is reported as missing, not here.
std::string NotBareReason(const std::string& value) {
    if (value.empty() || IsBareFileName(value.c_str(), TableLeadByte)) return "";
    bool folder = false, drive = false, wildcard = false, odd = false, halfCharacter = false;
    char last = '\0';
    for (size_t i = 0; i < value.size(); i++) {
        unsigned char c = (unsigned char)value[i];
        if (IsLeadByte(c)) {
            halfCharacter = halfCharacter || i + 1 == value.size();
            i++;
            last = 'x';
            continue;
        }
        folder = folder || c == '\\' || c == '/';
        drive = drive || c == ':';
        wildcard = wildcard || c == '*' || c == '?';
        odd = odd || c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|';
        last = (char)c;
    }
    if (folder) return "holds a folder";
    if (drive) return "holds a drive";
    if (wildcard) return "holds a wildcard";
    if (odd) return "holds a character that no file name holds";
    if (halfCharacter) return "ends in half a character";
    if (last == '.') return "ends in a dot";
    return "ends in a space";
}

DWORD PackVersionText(const std::string& text) {
    return PackVersionText(text.c_str());
}

bool IsVersionText(const std::string& text) {
    int groups = 0;
    size_t at = 0;
    while (true) {
        size_t start = at;
        unsigned value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
            value = value * 10 + (unsigned)(text[at] - '0');
            // Leaving at the first excess also keeps value from overflowing on a long run of
            // digits.
            if (value > 255) return false;
        }
        if (at == start) return false;
        if (++groups == 4) return at == text.size();
        if (at == text.size() || text[at] != '.') return false;
        at++;
    }
}
