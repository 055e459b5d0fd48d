// Faults of the database itself, found from the sections as the file holds
// them (the profile function's section list, which keeps duplicates and the
// full names) and their raw values.
#include "quvdb.h"

namespace {

const size_t kModelNameBytes = 31;  // what ModelName keeps

// The names the section list walk makes of one section name: every ','
// ends a name, and a ',' at the very end starts no other.
std::vector<std::string> WalkedNames(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = name.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(name.substr(start, comma - start));
    if (start < name.size()) parts.push_back(name.substr(start));
    return parts;
}

bool IsFourGroups(const std::string& text) {
    int groups = 0;
    size_t at = 0;
    while (true) {
        size_t start = at;
        unsigned value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
            value = value * 10 + (unsigned)(text[at] - '0');
            if (value > 255) return false;
        }
        if (at == start) return false;
        if (++groups == 4) return at == text.size();
        if (at == text.size() || text[at] != '.') return false;
        at++;
    }
}

void Add(std::vector<PROBLEM>* problems, const std::string& model, const char* kind,
         const std::string& message) {
    problems->push_back(PROBLEM{model, kind, message});
}

// As ModelName keeps a long name: its first 31 bytes, cut back to the last
// whole character.
std::string ListedName(const std::string& name) {
    if (name.size() <= kModelNameBytes) return name;
    size_t whole = 0;
    while (whole < kModelNameBytes) {
        size_t step = IsDBCSLeadByte((BYTE)name[whole]) ? 2 : 1;
        if (whole + step > kModelNameBytes) break;
        whole += step;
    }
    return name.substr(0, whole);
}

void CheckName(std::vector<PROBLEM>* problems, const std::string& name) {
    if (name.size() > kModelNameBytes)
        Add(problems, name, "name-cut",
            "the section name is " + std::to_string(name.size()) +
                " bytes long; the model list keeps at most " + std::to_string(kModelNameBytes) +
                " (\"" + ListedName(name) +
                "\"), and a lookup of that name does not find this section: "
                "shorten the name to " + std::to_string(kModelNameBytes) + " characters or fewer");
    if (name.find(',') != std::string::npos) {
        std::vector<std::string> parts = WalkedNames(name);
        std::string listed;
        for (size_t i = 0; i < parts.size(); i++)
            listed += std::string(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + "\"" +
                      parts[i] + "\"";
        Add(problems, name, "name-comma",
            "the section name holds ','; it is listed as " +
                std::string(parts.size() == 1 ? "the model " : "the models ") + listed +
                ", and a lookup of " + (parts.size() == 1 ? "that name" : "those names") +
                " does not find this section: remove the ',' from the name");
    }
}

void CheckModule(std::vector<PROBLEM>* problems, const std::string& section, const char* key,
                 const std::string& value) {
    std::string reason = NotBareReason(value);
    if (!reason.empty())
        Add(problems, section, "not-bare-name",
            std::string(key) + "=" + value + " " + reason +
                "; modules are searched by bare file name, so it is never found: "
                "give the file name only");
}

void CheckKeys(std::vector<PROBLEM>* problems, const std::string& section) {
    static const char* const kKeys[] = {"LoadDLL", "ResDLL", "Version"};
    static const char* const kWhat[] = {"the main module's file name", "the resource module's file name",
                                        "the lowest acceptable version, such as 1.0.0.0"};
    for (int k = 0; k < 3; k++) {
        std::string value = ReadValue(section, kKeys[k]);
        if (value.empty()) {
            Add(problems, section, "key-missing",
                std::string(kKeys[k]) + " is missing or empty, so every lookup of the model fails: add " +
                    kKeys[k] + "=" + "<" + kWhat[k] + ">");
        } else if (k < 2) {
            CheckModule(problems, section, kKeys[k], value);
        } else if (!IsFourGroups(value)) {
            Add(problems, section, "version-text",
                "Version=" + value + " is not four dotted groups of 0 to 255; it packs as " +
                    PackedVersionText(PackVersionText(value)) +
                    ": write the version as four groups, such as 1.0.0.0");
        }
    }
}

}  // namespace

// The library's rule: a module value is searched for only when it is a bare
// file name, read character by character in the ANSI code page (a trail
// byte 0x5C is no '\\').
std::string NotBareReason(const std::string& value) {
    bool folder = false, drive = false, wildcard = false, odd = false, halfCharacter = false;
    char last = '\0';
    for (size_t i = 0; i < value.size(); i++) {
        unsigned char c = (unsigned char)value[i];
        if (IsDBCSLeadByte(c)) {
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
    if (last == ' ') return "ends in a space";
    return "";
}

std::vector<PROBLEM> FindDatabaseProblems() {
    std::vector<PROBLEM> problems;
    std::vector<std::string> names = ReadSectionNames();
    for (size_t i = 0; i < names.size(); i++) {
        size_t earlier = 0, copies = 0;
        for (size_t j = 0; j < names.size(); j++) {
            bool same = SameName(names[j], names[i]);
            earlier += same && j < i;
            copies += same;
        }
        if (earlier == 1)  // reported once, at the second copy
            Add(&problems, names[i], "duplicate-section",
                "the section appears " + std::to_string(copies) +
                    " times; lookups read only the first, the model list shows each: "
                    "merge them into one section or rename the others");
        if (earlier > 0) continue;
        CheckName(&problems, names[i]);
        CheckKeys(&problems, names[i]);
    }
    return problems;
}
