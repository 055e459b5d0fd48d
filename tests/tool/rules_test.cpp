// The quvdb tool's rules held to the library: one table of databases, each
// read by the exports and by the tool's own reading of the file, which must
// tell the same story. The tool says how each section is listed, which
// section a lookup of a name reads, which module values are never searched
// for and how a Version text packs; the exports show what a caller meets.
// Where the two differ, the tool is wrong.
//
// The name cut and comma split, the Version text and file version packing,
// the bare-name test and the order of copies are one source (src/rules),
// built into the library and into the tool; the rows hold the library's
// answers against the tool's std::string forms of them. What the tool keeps
// of its own, each held to the library here:
//   NotBareReason's reasons   why a value is not bare ("holds a folder"...);
//                             whether it is, the shared rule says
//                                          rows "which module values are searched for"
//   IsVersionText             the tool's own test of a Version text (the
//                             library packs any text)
//                                          rows "how a Version text packs", against FourGroups
//   SameName, SectionReadBy   the profile function's match of section names,
//                             the platform's, not the library's
//                                          rows "which section a lookup reads"
//   FindModuleCopies,         every copy a search meets, where the library
//   ChooseCopy                keeps only the best (the order: IsNewerCopy)
//                                          CopiesAreTakenAsTheLibraryTakesThem
//   DatabasePath              always the Windows directory's quvdb.ini; the
//                             library falls back to the bare name, which the
//                             profile function looks for in that same folder
//                                          every row: the sections the tool reads
//
// The program runs once in code page 1252 and once in 932, as the code page
// test does: the same bytes are one double-byte character in 932 and two
// characters in 1252, and every row holds in both unless it says otherwise.
#include "codepage_chars.h"
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quvdb.h"

namespace {


const size_t npos = std::string::npos;

// One section of a row. Section i of a row has LoadDLL=M<i>.DLL, installed
// and new enough for any Version, so that the module a lookup leaves in
// LoadDLL tells which section it read.
struct SECTION {
    std::string name;
    const char *res;     // ResDLL's value; null: no such key
    const char *version; // Version's value; null: no such key
};

SECTION Plain(const std::string &name) { return SECTION{name, "R.DLL", "1.0.0.0"}; }
SECTION WithRes(const std::string &name, const char *res) { return SECTION{name, res, "1.0.0.0"}; }
SECTION WithVersion(const char *version) { return SECTION{"V", "R.DLL", version}; }

struct ROW {
    const char *what;
    UINT codePage; // 0: both
    std::vector<SECTION> sections;
    // Files in the system directory besides the modules: where each ResDLL
    // value would lead were it searched for.
    std::vector<std::string> files;
};

std::string Repeat(const std::string &text, int count)
{
    std::string out;
    while (count-- > 0)
        out += text;
    return out;
}

const std::string N31 = Repeat("N", 31), N32 = Repeat("N", 32), KATA16 = Repeat(KATA_A, 16);

std::vector<ROW> Rows()
{
    return {
        // ---- how a section is listed ----
        {"a plain name", 0, {Plain("Plain")}, {}},
        {"31 bytes, kept whole", 0, {Plain(N31)}, {}},
        {"32 bytes, cut to 31", 0, {Plain(N32)}, {}},
        {"a 32-byte name beside the 31-byte name it is cut to", 0, {Plain(N32), Plain(N31)}, {}},
        {"a double-byte character at bytes 31 and 32", 0, {Plain(Repeat("A", 30) + KATA_A)}, {}},
        {"16 double-byte characters", 0, {Plain(KATA16)}, {}},
        {"one byte and 16 double-byte characters", 0, {Plain("A" + KATA16)}, {}},
        {"trail bytes 0x5C and 0x7C", 0, {Plain(HYO PO "-A")}, {}},
        {"a trail byte ']'", 0, {Plain("\x83]")}, {}},
        {"a comma", 0, {Plain("Comma,Name")}, {}},
        {"a comma at the end", 0, {Plain("Tail,")}, {}},
        {"a comma at the start", 0, {Plain(",Lead")}, {}},
        {"two commas in a row", 0, {Plain("A,,B")}, {}},
        {"names that fit, joined past 31 bytes", 0, {Plain("Twenty bytes of name,Twenty more bytes")}, {}},
        {"a comma, then a name past 31 bytes", 0, {Plain("Short," + N32)}, {}},
        {"a comma, then double-byte characters past 31 bytes", 0, {Plain("S," + KATA16)}, {}},
        {"a comma name beside a section of its first name", 0, {Plain("First,Second"), Plain("First")}, {}},

        // ---- which section a lookup reads ----
        {"ASCII letters in two cases: one section", 0, {Plain("Twin"), Plain("twin")}, {}},
        {"three copies", 0, {Plain("Tri"), Plain("TRI"), Plain("tri")}, {}},
        {"e acute in two cases", 0, {Plain(E_ACUTE_UP "m"), Plain(E_ACUTE "m")}, {}},
        {"e acute in two cases, the second without ResDLL", 0,
         {Plain(E_ACUTE_UP "m"), SECTION{E_ACUTE "m", NULL, "1.0.0.0"}}, {}},
        {"s caron and y diaeresis in two cases", 1252,
         {Plain("\x9Am"), Plain("\x8Am"), Plain("\xFFm"), Plain("\x9Fm")}, {}},
        {"fullwidth letters in two cases", 0, {Plain(FULL_a "m"), Plain(FULL_A "m")}, {}},
        {"Cyrillic letters in two cases", 0, {Plain(CYR_YA), Plain(CYR_ya)}, {}},
        {"Greek letters in two cases", 0, {Plain(GREEK_alpha), Plain(GREEK_ALPHA)}, {}},
        {"trail bytes A and a", 0, {Plain(KATA_A "m"), Plain(KATA_DI "m")}, {}},
        {"a double-byte character, then ASCII letters in two cases", 0,
         {Plain(FULL_A "Qm"), Plain(FULL_A "qM")}, {}},
        {"a space at the end of a section name", 0, {Plain("Q "), Plain("Q")}, {}},

        // ---- which module values are searched for ----
        {"a bare name", 0, {WithRes("Bare", "RB.DLL")}, {"RB.DLL"}},
        {"a folder", 0, {WithRes("Folder", "sub\\RS.DLL")}, {"sub\\RS.DLL"}},
        {"a forward slash", 0, {WithRes("Slash", "sub/RS.DLL")}, {"sub\\RS.DLL"}},
        {"a full path", 0, {WithRes("Full", "C:\\windows\\system32\\RF.DLL")}, {"RF.DLL"}},
        {"a drive", 0, {WithRes("Drive", "C:RD.DLL")}, {"RD.DLL"}},
        {"a wildcard *", 0, {WithRes("Star", "RW*.DLL")}, {"RWX.DLL"}},
        {"a wildcard ?", 0, {WithRes("Query", "RQ?.DLL")}, {"RQX.DLL"}},
        {"a dot at the end", 0, {WithRes("Dot", "RT.DLL.")}, {"RT.DLL"}},
        {"a space at the end", 0, {WithRes("Space", "\"RP.DLL \"")}, {"RP.DLL"}},
        {"two dots", 0, {WithRes("Dots", "..")}, {}},
        {"a double-byte character with trail byte 0x5C", 0, {WithRes("Hyo", HYO ".DLL")}, {HYO ".DLL"}},
        {"a double-byte character with trail byte 0x7C", 932, {WithRes("Po", PO ".DLL")}, {PO ".DLL"}},
        {"a name that ends in trail byte 0x5C", 932, {WithRes("End", "R" HYO)}, {"R" HYO}},
        {"double-byte characters only", 932, {WithRes("Kata", KATA_A KATA_DI)}, {KATA_A KATA_DI}},

        // ---- how a Version text packs ----
        {"four groups", 0, {WithVersion("1.2.3.4")}, {}},
        {"four groups, the highest", 0, {WithVersion("255.255.255.255")}, {}},
        {"four groups with leading zeros", 0, {WithVersion("01.002.0.0")}, {}},
        {"two groups", 0, {WithVersion("1.2")}, {}},
        {"one group", 0, {WithVersion("7")}, {}},
        {"five groups", 0, {WithVersion("1.2.3.4.5")}, {}},
        {"a group above 255", 0, {WithVersion("1.300.0.0")}, {}},
        {"a first group of 256", 0, {WithVersion("256.0.0.0")}, {}},
        {"a group past 32 bits", 0, {WithVersion("4294967297.0.0.1")}, {}},
        {"a space inside", 0, {WithVersion("1. 2.3.4")}, {}},
        {"spaces around", 0, {WithVersion("  1.2.3.4  ")}, {}},
        {"a minus sign", 0, {WithVersion("-1.2.3.4")}, {}},
        {"a plus sign", 0, {WithVersion("+1.2.3.4")}, {}},
        {"an empty group", 0, {WithVersion("1..2.3")}, {}},
        {"commas for dots", 0, {WithVersion("1,2,3,4")}, {}},
        {"words after it", 0, {WithVersion("1.2.3.4 beta")}, {}},
        {"no digits", 0, {WithVersion("abc")}, {}},
        {"empty", 0, {WithVersion("")}, {}},
        {"missing", 0, {WithVersion(NULL)}, {}},
    };
}

std::string DatabaseOf(const ROW &row)
{
    std::string text;
    for (size_t i = 0; i < row.sections.size(); ++i) {
        const SECTION &s = row.sections[i];
        text += "[" + s.name + "]\nLoadDLL=M" + std::to_string(i) + ".DLL\n";
        if (s.res != NULL)
            text += std::string("ResDLL=") + s.res + "\n";
        if (s.version != NULL)
            text += std::string("Version=") + s.version + "\n";
    }
    return text;
}

// What a lookup through the exports shows.
struct LIBRARY_LOOKUP {
    BOOL ok;
    DWORD error;
    size_t section;    // read by the lookup, from its LoadDLL; npos: none
    bool keysComplete; // the three keys were read: LoadDLL holds a found path
};

LIBRARY_LOOKUP LookUp(const std::string &model)
{
    const RECORD_LOOKUP found = LookUpRecord(model.c_str());
    const PRINTERDB_RECORD &record = found.record;
    LIBRARY_LOOKUP lookup;
    lookup.ok = found.ok;
    lookup.error = found.error;
    // A found path after the search; the raw value when the section's read
    // stopped at a later key; nothing when it stopped at LoadDLL.
    std::string load(record.LoadDLL, strnlen(record.LoadDLL, sizeof(record.LoadDLL)));
    size_t slash = load.rfind('\\');
    lookup.keysComplete = slash != npos;
    std::string file = load.substr(slash == npos ? 0 : slash + 1);
    lookup.section = npos;
    if (file.size() > 5 && file[0] == 'M' && file.compare(file.size() - 4, 4, ".DLL") == 0 &&
        file.find_first_not_of("0123456789", 1) == file.size() - 4)
        lookup.section = static_cast<size_t>(std::stoul(file.substr(1, file.size() - 5)));
    return lookup;
}

// The packed version when text is four dotted groups of decimal digits,
// each at most 255; false otherwise.
bool FourGroups(const std::string &text, DWORD *packed)
{
    *packed = 0;
    size_t at = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && (at >= text.size() || text[at++] != '.'))
            return false;
        size_t end = text.find_first_not_of("0123456789", at);
        if (end == npos)
            end = text.size();
        if (end == at)
            return false;
        size_t digits = text.find_first_not_of('0', at);
        if (digits == npos || digits > end)
            digits = end;
        if (end - digits > 3 || (end > digits && std::stoul(text.substr(digits, end - digits)) > 255))
            return false;
        *packed = *packed << 8 | (end > digits ? std::stoul(text.substr(digits, end - digits)) : 0);
        at = end;
    }
    return at == text.size();
}

std::string Joined(const std::vector<std::string> &names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? "," : "") + names[i];
    return out;
}

// What the listing shows: the tool's listed names, the section each comes
// from, and EnumPrinterDB's records and names.
struct LISTING {
    std::vector<std::string> listed; // the tool's, in order
    std::vector<size_t> owner;       // the section each comes from
    std::vector<PRINTERDB_RECORD> records;
    std::vector<std::string> libraryListed;
    bool complete = false; // false: an assertion ended the step
};

// The listing: EnumPrinterDB's and EnumPrinterModel's names against the tool's.
void ExpectListingAgrees(const std::vector<std::string> &sections, LISTING *out)
{
    std::vector<std::string> &listed = out->listed;
    std::vector<size_t> &owner = out->owner;
    for (size_t j = 0; j < sections.size(); ++j)
        for (const std::string &name : ListedNames(sections[j])) {
            listed.push_back(name);
            owner.push_back(j);
        }
    LONG count = 0;
    ASSERT_TRUE(EnumPrinterDB(NULL, &count)) << GetLastError();
    std::vector<PRINTERDB_RECORD> &records = out->records;
    records.assign(count > 0 ? count : 1, PRINTERDB_RECORD());
    memset(records.data(), 0x5A, records.size() * sizeof(PRINTERDB_RECORD));
    SetLastError(0xDEAD);
    ASSERT_TRUE(EnumPrinterDB(records.data(), &count)) << GetLastError();
    records.resize(count);
    std::vector<std::string> &libraryListed = out->libraryListed;
    for (const PRINTERDB_RECORD &r : records)
        libraryListed.push_back(std::string(r.ModelName, strnlen(r.ModelName, sizeof(r.ModelName))));
    ASSERT_EQ(libraryListed, listed) << "EnumPrinterDB's names against the tool's listed names";
    LONG size = 0;
    ASSERT_EQ(EnumPrinterModel(NULL, &size), static_cast<DWORD>(count));
    std::vector<char> joined(size + 1, '#');
    ASSERT_EQ(EnumPrinterModel(joined.data(), &size), static_cast<DWORD>(count));
    EXPECT_EQ(std::string(joined.data()), Joined(listed)) << "EnumPrinterModel's text";
    out->complete = true;
}

// Which section a lookup reads: a lookup of each section's own name, and of
// each listed name.
struct LOOKUPS {
    std::vector<LIBRARY_LOOKUP> own; // a lookup of each section's own name
    std::vector<size_t> readByListed;
};

void ExpectLookupsAgree(const std::vector<std::string> &sections, const LISTING &listing, LOOKUPS *out)
{
    std::vector<LIBRARY_LOOKUP> &own = out->own;
    for (const std::string &name : sections) {
        own.push_back(LookUp(name));
        EXPECT_EQ(own.back().section, SectionReadBy(sections, name)) << "a lookup of [" << name << "]";
    }
    std::vector<size_t> &readByListed = out->readByListed;
    for (const std::string &name : listing.libraryListed) {
        readByListed.push_back(LookUp(name).section);
        EXPECT_EQ(readByListed.back(), SectionReadBy(sections, name))
            << "a lookup of the listed name \"" << name << "\"";
    }
}

// The problems the library's answers show, against the tool's.
void ExpectProblemsAgree(const std::vector<std::string> &sections, const LISTING &listing, const LOOKUPS &lookups)
{
    const std::vector<std::string> &listed = listing.listed;
    const std::vector<size_t> &owner = listing.owner;
    const std::vector<PRINTERDB_RECORD> &records = listing.records;
    const std::vector<std::string> &libraryListed = listing.libraryListed;
    const std::vector<LIBRARY_LOOKUP> &own = lookups.own;
    const std::vector<size_t> &readByListed = lookups.readByListed;
    std::set<std::pair<std::string, std::string>> expected, reported;
    std::vector<PROBLEM> problems = FindDatabaseProblems();
    for (const PROBLEM &p : problems)
        reported.insert(std::make_pair(p.model, std::string(p.kind)));
    auto message = [&problems](const std::string &model, const char *kind) {
        for (const PROBLEM &p : problems)
            if (p.model == model && strcmp(p.kind, kind) == 0)
                return p.message;
        return std::string();
    };
    std::set<size_t> copied; // sections that later copies of their name were reported at
    for (size_t j = 0; j < sections.size(); ++j) {
        SCOPED_TRACE("[" + sections[j] + "]");
        const std::string &name = sections[j];
        size_t first = own[j].section;
        if (first != j && first != npos) {
            // A copy: a lookup of its name reads an earlier section.
            if (copied.insert(first).second) {
                expected.insert(std::make_pair(name, std::string("duplicate-section")));
                size_t copies = 0;
                for (const LIBRARY_LOOKUP &l : own)
                    copies += l.section == first;
                EXPECT_NE(message(name, "duplicate-section").find("appears " + std::to_string(copies) + " times"),
                          npos)
                    << message(name, "duplicate-section");
            }
            continue;
        }

        // The names the list shows for the section: cut, or made by a ','.
        std::vector<std::string> parts = WalkedNames(name);
        bool comma = name.find(',') != npos, cut = false, lost = false;
        size_t part = 0;
        for (size_t k = 0; k < listed.size(); ++k) {
            if (owner[k] != j)
                continue;
            lost = lost || readByListed[k] != j;
            const std::string &walked = parts[part++];
            bool thisCut = libraryListed[k] != walked;
            cut = cut || thisCut;
            if (thisCut) {
                // The name as listed, and the sizes in the unit of the cut: bytes
                // (16 double-byte characters are 32 bytes, past the limit).
                const std::string text = message(name, "name-cut");
                EXPECT_NE(text.find("(\"" + libraryListed[k] + "\")"), npos) << text;
                EXPECT_NE(text.find(std::to_string(walked.size()) + " bytes long"), npos) << text;
                EXPECT_NE(text.find("to " + std::to_string(kModelNameBytes) + " bytes or fewer"), npos) << text;
            }
            if (comma) {
                EXPECT_NE(message(name, "name-comma").find("\"" + libraryListed[k] + "\""), npos)
                    << message(name, "name-comma");
            }
        }
        EXPECT_EQ(lost, comma || cut) << "a listed name that a lookup does not read the section by";
        if (comma)
            expected.insert(std::make_pair(name, std::string("name-comma")));
        if (cut)
            expected.insert(std::make_pair(name, std::string("name-cut")));

        // The keys: all read, the resource module searched for, the Version packed.
        if (!own[j].keysComplete) {
            expected.insert(std::make_pair(name, std::string("key-missing")));
            continue;
        }
        if (own[j].error == ERROR_DLL_NOT_FOUND) {
            expected.insert(std::make_pair(name, std::string("not-bare-name")));
        } else {
            EXPECT_TRUE(own[j].ok) << own[j].error;
        }
        const std::string version = ReadValue(name, "Version");
        DWORD packed = PackVersionText(version), groups = 0;
        if (!comma) {
            size_t k = std::find(owner.begin(), owner.end(), j) - owner.begin();
            EXPECT_EQ(records[k].Version, packed) << "Version=" << version << ", EnumPrinterDB's record";
        }
        if (FourGroups(version, &groups)) {
            EXPECT_EQ(groups, packed) << "Version=" << version;
        } else {
            expected.insert(std::make_pair(name, std::string("version-text")));
            EXPECT_NE(message(name, "version-text").find("packs as " + PackedVersionText(packed)), npos)
                << message(name, "version-text");
        }
    }
    EXPECT_EQ(reported, expected) << "the tool's problems (model, kind) against the library's answers";
}

// One row: its tree written, then read through the exports and through the
// tool's rules. (A failed assertion ends the row, not the table.)
void ExpectAgreement(const ROW &c)
{
    ResetTree();
    for (size_t i = 0; i < c.sections.size(); ++i)
        WriteModule(InSystem("M" + std::to_string(i) + ".DLL"), Versioned(255, 255, 255, 255));
    WriteModule(InSystem("R.DLL"), Versioned(1, 0, 0, 0));
    for (const std::string &file : c.files)
        WriteModule(InSystem(file), Versioned(1, 0, 0, 0));
    WriteDatabase(DatabaseOf(c));

    // The tool's reading: the sections as the file holds them.
    const std::vector<std::string> sections = ReadSectionNames();
    ASSERT_EQ(sections.size(), c.sections.size()) << "the section list keeps every section";

    LISTING listing;
    ExpectListingAgrees(sections, &listing);
    if (!listing.complete)
        return;
    LOOKUPS lookups;
    ExpectLookupsAgree(sections, listing, &lookups);
    ExpectProblemsAgree(sections, listing, lookups);
}

class ToolRules : public TreeTest {};

TEST_F(ToolRules, AgreeWithTheLibrary)
{
    // The rows of one code page are skipped in the other: the run must be
    // in the one it was started for.
    const char *asked = getenv("QUVDB_TEST_CODEPAGE");
    ASSERT_EQ(GetACP(), asked != NULL && asked[0] != '\0' ? static_cast<UINT>(atoi(asked)) : 1252u);
    for (const ROW &c : Rows()) {
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(c.what);
        ExpectAgreement(c);
    }
}

// The version a found copy is compared by: the tool's packing of the
// module's file version (each group's low 8 bits) against Version, as the
// lookups of the library decide; a copy without a version resource compares
// as 0.0.0.0. (A copy of file version 0.0.0.0 is never chosen at all.)
TEST_F(ToolRules, ModuleVersionsCompareAsTheLibraryDecides)
{
    struct {
        const char *what;
        MODULE_REQUEST module;
        const char *required;
    } cases[] = {
        {"equal", Versioned(1, 1, 2, 0), "1.1.2.0"},
        {"newer", Versioned(1, 2, 0, 0), "1.1.2.0"},
        {"older in the last group", Versioned(1, 1, 1, 9), "1.1.2.0"},
        {"a group of 256 packs as 0", Versioned(1, 256, 0, 0), "1.1.0.0"},
        {"a group of 256, against its own packing", Versioned(1, 256, 0, 0), "1.0.0.0"},
        {"a group of 511 packs as 255", Versioned(1, 511, 0, 0), "1.255.0.0"},
        {"a first group of 256", Versioned(256, 0, 0, 0), "0.0.0.1"},
        {"the highest", Versioned(65535, 65535, 65535, 65535), "255.255.255.255"},
        {"against a text of five groups", Versioned(2, 3, 4, 5), "1.2.3.4.5"},
        {"no version resource", Unversioned(), "0.0.0.0"},
        {"no version resource, against 0.0.0.1", Unversioned(), "0.0.0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        const std::string path = WriteModule(InSystem("QTV.DLL"), c.module);
        WriteModule(InSystem("R.DLL"), Versioned(1, 0, 0, 0));
        WriteDatabase(std::string("[V]\nLoadDLL=QTV.DLL\nResDLL=R.DLL\nVersion=") + c.required + "\n");

        const RECORD_LOOKUP lookup = LookUpRecord("V");
        const PRINTERDB_RECORD &record = lookup.record;
        BOOL found = lookup.ok;
        DWORD error = lookup.error;

        DWORD ms = 0, ls = 0;
        bool versioned = ReadFileVersion(path, &ms, &ls);
        EXPECT_EQ(versioned, c.module.hasVersion);
        DWORD required = PackVersionText(ReadValue("V", "Version"));
        EXPECT_EQ(record.Version, required);
        bool enough = (versioned ? PackFileVersion(ms, ls) : 0) >= required;
        EXPECT_EQ(found != FALSE, enough) << "the copy packs as "
                                          << PackedVersionText(versioned ? PackFileVersion(ms, ls) : 0);
        EXPECT_EQ(error, enough ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_INVALID_DLL));
        EXPECT_EQ(std::string(record.LoadDLL), path) << "the copy the lookup compared";
    }
}

// ---- the copies a search meets, and the one it takes ----

typedef std::vector<unsigned char> Bytes;


// A module of file version 1.2.3.4 with one change made through its layout.
template <typename Change> Bytes Damaged(Change change)
{
    ModuleLayout layout;
    Bytes bytes = MakeModule(Versioned(1, 2, 3, 4), &layout);
    change(bytes, layout);
    return bytes;
}

// One entry of a row, written in table order: a module file, or a folder
// when bytes is empty and folder is set.
struct ENTRY {
    std::string path;
    Bytes bytes;
    bool folder;
};

ENTRY Module(const std::string &path, const MODULE_REQUEST &module) { return ENTRY{path, MakeModule(module), false}; }
ENTRY Raw(const std::string &path, const Bytes &bytes) { return ENTRY{path, bytes, false}; }
ENTRY Folder(const std::string &path) { return ENTRY{path, Bytes(), true}; }

// The copies of Q.DLL that the tool finds, the one it says a search takes
// and the version it says is compared, against GetPrinterDB's answer on the
// same tree. Each row also says which entry is taken (-1: none), so a walk
// that the tool and the library got wrong alike still fails.
TEST_F(ToolRules, CopiesAreTakenAsTheLibraryTakesThem)
{
    const std::string sys = InSystem("Q.DLL"), outside = "C:\\qoutside";
    struct LINK {
        std::string path, target;
    };
    struct {
        const char *what;
        std::vector<ENTRY> entries;
        std::vector<LINK> links;
        const char *required;
        int taken;                      // index into entries; -1: none
        std::vector<size_t> copies;     // the entries a search meets
        VERSION_STATE firstState;       // what the first entry's version resource gives
    } cases[] = {
        {"one versioned copy", {Module(sys, Versioned(1, 1, 2, 0))}, {}, "1.0.0.0", 0, {0}, VERSION_READ},
        {"a copy of 0.0.0.0 only", {Module(sys, Versioned(0, 0, 0, 0))}, {}, "0.0.0.0", -1, {0}, VERSION_READ},
        {"copies of 0.0.0.0 in both places",
         {Module(sys, Versioned(0, 0, 0, 0)), Module(InTree("qa\\Q.DLL"), Versioned(0, 0, 0, 0))}, {}, "0.0.0.0", -1,
         {0, 1}, VERSION_READ},
        {"0.0.0.0 beside a copy without a version resource",
         {Module(sys, Versioned(0, 0, 0, 0)), Module(InTree("qa\\Q.DLL"), Unversioned())}, {}, "0.0.0.0", 1, {0, 1},
         VERSION_READ},
        {"a copy without a version resource found after a versioned one, too old",
         {Module(sys, Versioned(1, 0, 0, 0)), Module(InTree("qa\\Q.DLL"), Unversioned())}, {}, "1.1.0.0", 1, {0, 1},
         VERSION_READ},
        {"... new enough", {Module(sys, Versioned(1, 1, 0, 0)), Module(InTree("qa\\Q.DLL"), Unversioned())}, {},
         "1.1.0.0", 1, {0, 1}, VERSION_READ},
        {"a versioned copy found after one without",
         {Module(sys, Unversioned()), Module(InTree("qa\\Q.DLL"), Versioned(1, 0, 0, 0))}, {}, "1.0.0.0", 1, {0, 1},
         VERSION_NONE},
        {"no version resource only, against 1.0.0.0", {Module(sys, Unversioned())}, {}, "1.0.0.0", 0, {0},
         VERSION_NONE},
        {"the newer of two, deeper",
         {Module(InTree("qa\\Q.DLL"), Versioned(1, 1, 0, 0)), Module(InTree("qa\\qb\\q.dll"), Versioned(1, 2, 0, 0))},
         {}, "1.0.0.0", 1, {0, 1}, VERSION_READ},
        {"equal versions: the first found stays",
         {Module(sys, Versioned(1, 1, 0, 0)), Module(InTree("qa\\Q.DLL"), Versioned(1, 1, 0, 0))}, {}, "1.0.0.0", 0,
         {0, 1}, VERSION_READ},
        {"a folder of that name in the system directory competes by creation time",
         {Folder(sys)}, {}, "0.0.0.0", 0, {0}, VERSION_NONE},
        {"a folder of that name in the tree is entered, not taken",
         {Folder(InTree("Q.DLL")), Module(InTree("Q.DLL\\Q.DLL"), Versioned(1, 0, 0, 0))}, {}, "1.0.0.0", 1, {1},
         VERSION_NONE},
        {"a folder link is not entered",
         {Module(InTree("qa\\Q.DLL"), Versioned(1, 0, 0, 0)), Module(outside + "\\Q.DLL", Versioned(1, 3, 0, 0))},
         {{InTree("qlink"), outside}}, "1.0.0.0", 0, {0}, VERSION_READ},
        {"other names are not copies",
         {Module(InSystem("QQ.DLL"), Versioned(1, 0, 0, 0)), Module(InTree("qa\\Q.DL"), Versioned(1, 0, 0, 0))}, {},
         "0.0.0.0", -1, {}, VERSION_READ},
        // Damaged version blocks. A data entry too short for the fixed part
        // gives a block that holds no file version (the stand-in refuses the
        // query, Wine points past the block): passed over, and by creation
        // time neither. The others read as the library reads them.
        {"a version block of size 0",
         {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) { Put32(b, l.versionDataEntry + 4, 0); }))}, {},
         "0.0.0.0", -1, {0}, VERSION_UNREADABLE},
        {"a version block of size 4, beside a copy of 0.0.0.0",
         {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) { Put32(b, l.versionDataEntry + 4, 4); })),
          Module(InTree("qa\\Q.DLL"), Versioned(0, 0, 0, 0))},
         {}, "0.0.0.0", -1, {0, 1}, VERSION_UNREADABLE},
        {"a version block of size 4, beside a copy without a version resource",
         {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) { Put32(b, l.versionDataEntry + 4, 4); })),
          Module(InTree("qa\\Q.DLL"), Unversioned())},
         {}, "0.0.0.0", 1, {0, 1}, VERSION_UNREADABLE},
        {"a block with wLength 0",
         {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) { Put16(b, l.versionBlock, 0); }))}, {}, "1.2.3.4", 0,
         {0}, VERSION_READ},
        {"a block with wValueLength 0",
         {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) { Put16(b, l.versionBlock + 2, 0); }))}, {},
         "1.2.3.4", 0, {0}, VERSION_READ},
        {"a block whose key has no NUL", {Raw(sys, Damaged([](Bytes &b, const ModuleLayout &l) {
             for (size_t at = l.versionBlock + 6; at < l.fixedFileInfo; at += 2)
                 Put16(b, at, 'K');
         }))}, {}, "1.2.3.4", 0, {0}, VERSION_READ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        std::vector<std::string> paths;
        for (const ENTRY &e : c.entries)
            paths.push_back(e.folder ? MakeFolder(e.path) : WriteTreeFile(e.path, e.bytes));
        for (const LINK &link : c.links)
            ASSERT_TRUE(MakeLink(link.path, link.target)) << link.path;
        WriteModule(InSystem("R.DLL"), Versioned(1, 0, 0, 0));
        WriteDatabase(std::string("[V]\nLoadDLL=Q.DLL\nResDLL=R.DLL\nVersion=") + c.required + "\n");

        const RECORD_LOOKUP lookup = LookUpRecord("V");
        const PRINTERDB_RECORD &record = lookup.record;
        BOOL found = lookup.ok;
        DWORD error = lookup.error;
        std::string load(record.LoadDLL, strnlen(record.LoadDLL, sizeof(record.LoadDLL)));

        std::vector<MODULE_COPY> copies = FindModuleCopies("Q.DLL");
        std::multiset<std::string> met, wanted;
        for (const MODULE_COPY &copy : copies)
            met.insert(copy.path);
        for (size_t i : c.copies)
            wanted.insert(paths[i]);
        EXPECT_EQ(met, wanted) << "the copies the tool finds";
        if (!copies.empty() && copies[0].path == paths[0]) {
            EXPECT_EQ(copies[0].state, c.firstState) << "the first entry's version resource";
        }

        COPY_CHOICE choice = ChooseCopy(copies);
        std::string chosen = choice.chosen == npos ? "" : copies[choice.chosen].path;
        DWORD compared = choice.versioned == npos
                             ? 0
                             : PackFileVersion(copies[choice.versioned].versionMS, copies[choice.versioned].versionLS);
        DWORD required = PackVersionText(c.required);
        DWORD toolError = chosen.empty()         ? static_cast<DWORD>(ERROR_DLL_NOT_FOUND)
                          : compared < required ? static_cast<DWORD>(ERROR_INVALID_DLL)
                                                : static_cast<DWORD>(ERROR_SUCCESS);
        EXPECT_EQ(load, chosen) << "the copy the library takes against the tool's choice";
        EXPECT_EQ(error, toolError) << "the library's error against the tool's choice (compared "
                                    << PackedVersionText(compared) << ")";
        EXPECT_EQ(found != FALSE, toolError == ERROR_SUCCESS);
        EXPECT_EQ(load, c.taken < 0 ? std::string() : paths[c.taken]) << "the entry taken";
    }
}

} // namespace
