// Database cases: seeded INI texts of the shapes that real files and careless
// editors produce, read through both enumerations and GetPrinterDB. The
// same seed gives the same bytes on every build.
#include "differential.h"
#include "support.h"
#include "../../host/shared/codepage1252.h"

#include <cstring>

namespace {

// Existing names, missing ones, and spellings with quotes, comments, folders, dots and wildcards.
// A pool's order and length are part of what a seed means: Pick turns a drawn index into an entry,
// so inserting or moving one here changes the databases of existing seeds.
const char *const kModules[] = {
    "qdmain.dll", "QDMain.DLL", "qdres.dll", "qdold.dll", "qdtree.dll", "QDTREE.dll",
    "nothere.dll", "\"qdmain.dll\"", "'qdres.dll'", "\"qdmain.dll \"", "qdmain.dll ; note",
    "\"qdres.dll", "qdmain", "sub\\qdmain.dll", "qdres.dll=x", "",
    "qdmain.dll.", "qdmain.dll..", "qd?ain.dll", "qd*.dll", "*", "..\\system32\\qdmain.dll",
    ".\\qdres.dll", "qdsub\\qdtree.dll", "qdmain.dll\t", "\" qdres.dll\"", "qd\xe9.dll", "QD\xc9.DLL",
};

// The modules that exist, for sections meant to be found.
const char *const kPresent[] = {"qdmain.dll", "QDMain.DLL", "qdres.dll", "qdold.dll", "qdtree.dll",
                                "qd\xe9.dll"};

const char *const kVersions[] = {
    "1.2.3.4", "1.2.3.5", "1.2.3.3", "0.0.0.0", "0", "1.2", "x", "1.2.3.4.5", "300",
    " 1 . 2 . 3 . 4 ", "\"1.2.3.4\"", "", "=1.2", "1.2.3.4;c", "2.0.0.0", "0.9.0.0",
    "1.1.2.0", "255.255.255.255", "1,2,3,4",
};

const char *const kKeys[] = {
    "LoadDLL", "ResDLL", "Version", "loaddll", "RESDLL", "version", "LoadDll", "Other", "",
    "Load DLL", "LoadDLL2", ";LoadDLL", "[LoadDLL]",
};

const char *const kBlanks[] = {"", "", "", " ", "  ", "\t", " \t ", "\x0b", "\x0c", "\x1a"};

template <size_t N> const char *Pick(Random &random, const char *const (&pool)[N])
{
    return pool[random.Below(N)];
}

std::string Blank(Random &random) { return Pick(random, kBlanks); }

// A run of characters of one of several kinds.
std::string Word(Random &random, size_t length)
{
    static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char kOdd[] = " -_.,;=[]\"'#!$%&()*+/:<>?@^`{|}~\\";
    std::string word;
    // The style is drawn once a word. In style 0, rolls 0 to 2 give a byte from 0x80 up, so
    // punctuation appears only in the other seven styles, on roll 0. No style yields NUL or a line
    // break, so a word stays on its line.
    uint32_t style = random.Below(8);
    for (size_t i = 0; i < length; ++i) {
        uint32_t roll = random.Below(16);
        if (style == 0 && roll < 3)
            word += static_cast<char>(0x80 + random.Below(0x80)); // bytes above 127
        else if (roll == 0)
            word += kOdd[random.Below(sizeof(kOdd) - 1)];
        else
            word += kPlain[random.Below(sizeof(kPlain) - 1)];
    }
    return word;
}

std::string Junk(Random &random)
{
    std::string junk;
    size_t length = 1 + random.Below(40);
    for (size_t i = 0; i < length; ++i)
        junk += static_cast<char>(random.Below(256));
    return junk;
}

// The same name in another case, letters above 127 (Latin-1's) too.
std::string FlipCase(const std::string &name)
{
    std::string flipped = name;
    for (char &c : flipped) {
        unsigned char u = static_cast<unsigned char>(c);
        // Case pairs lie 0x20 apart in both ranges: 0xE9 becomes 0xC9. 0xF7 and 0xD7 are the
        // division and multiplication signs, and 0xDF and 0xFF have no partner within Latin-1, so
        // these four stay as they are.
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
            c = static_cast<char>(u - 0x20);
        else if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            c = static_cast<char>(u + 0x20);
    }
    return flipped;
}

std::string SectionName(Random &random, const std::vector<std::string> &used)
{
    // Once a name exists, about one call in five repeats an earlier one, half of those in the
    // other case, which gives the file duplicate sections. The caller records repeats too, so a
    // name can come back more than twice.
    if (!used.empty() && random.OneIn(5)) {
        const std::string &again = used[random.Below(static_cast<uint32_t>(used.size()))];
        return random.OneIn(2) ? FlipCase(again) : again;
    }
    switch (random.Below(12)) {
    case 0:
        return "";
    case 1:
        return Word(random, 29 + random.Below(8)); // around the 31/32 bounds
    case 2:
        return Word(random, 60 + random.Below(300));
    case 3:
        return "Model " + std::to_string(random.Below(10));
    default:
        return Word(random, 1 + random.Below(12));
    }
}

std::string Value(Random &random, const std::string &key)
{
    if (random.OneIn(12))
        return Word(random, 70 + random.Below(400)); // past the walk's 80 and the 260 bounds
    if (random.OneIn(10))
        return Word(random, 1 + random.Below(20));
    // The flip followed by the ASCII lowering makes the match blind to case: "Version" becomes
    // "vERSION", then "version". find accepts the word anywhere in the key; keys without it get a
    // module name.
    std::string lower = FlipCase(key);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("version") != std::string::npos)
        return Pick(random, kVersions);
    return Pick(random, kModules);
}

std::string KeyLine(Random &random)
{
    std::string key = random.OneIn(10) ? Word(random, 1 + random.Below(10)) : Pick(random, kKeys);
    // One draw a statement: the operands of + are evaluated in an order the
    // compiler chooses, and both sides of the comparison must draw alike.
    std::string line = Blank(random);
    line += key;
    line += Blank(random);
    if (random.OneIn(12))
        return line; // a key without '='
    line += "=";
    line += Blank(random);
    line += Value(random, key);
    line += Blank(random);
    if (random.OneIn(15))
        line += "=" + Word(random, 3);
    return line;
}

std::string HeaderLine(Random &random, const std::string &name)
{
    std::string line = Blank(random); // one draw a statement, as in KeyLine
    line += "[";
    line += Blank(random);
    line += name;
    line += Blank(random);
    // Six draws in ten close the bracket plainly; the other four leave it open or put text or a
    // second bracket behind it. The name went in unescaped, so one made by Word may hold a ']' of
    // its own.
    switch (random.Below(10)) {
    case 0:
        return line; // no closing bracket
    case 1:
        return line + "] ; comment";
    case 2:
        return line + "]x";
    case 3:
        return line + "]]" + Blank(random);
    default:
        return line + "]" + Blank(random);
    }
}

std::string OtherLine(Random &random)
{
    switch (random.Below(7)) {
    case 0:
        return ";" + Word(random, random.Below(30));
    case 1:
        return Blank(random) + "; LoadDLL=qdmain.dll";
    case 2:
        return "#" + Word(random, random.Below(10));
    case 3:
        return Junk(random);
    case 4: {
        std::string blanks = Blank(random);
        return blanks + Blank(random);
    }
    case 5:
        return "=" + Word(random, random.Below(8)); // an empty key name
    default:
        return Word(random, 400 + random.Below(3000)); // a long line
    }
}

struct DATABASE_CASE {
    std::string bytes;
    std::vector<std::string> probes; // model names for GetPrinterDB
};

// Draws the lines, the file's form, the line ends and the probes from one generator in a fixed
// order. A draw that is added, dropped or moved shifts those after it, so old seeds then stand for
// other databases.
DATABASE_CASE MakeDatabase(uint32_t seed)
{
    Random random(seed);
    static const char *const kEnds[] = {"\n", "\r\n", "\r"};
    int endStyle = static_cast<int>(random.Below(4)); // 3: mixed
    std::vector<std::string> lines;
    std::vector<std::string> used;

    if (random.OneIn(4)) {
        for (uint32_t i = 1 + random.Below(3); i > 0; --i)
            lines.push_back(KeyLine(random)); // keys before the first section
    }
    uint32_t sections = random.OneIn(10) ? 40 + random.Below(80) : random.Below(10);
    for (uint32_t s = 0; s < sections; ++s) {
        std::string name = SectionName(random, used);
        used.push_back(name);
        lines.push_back(HeaderLine(random, name));
        // Such a section starts with its three keys spelled correctly, though its header may still
        // be malformed. Up to two random lines follow instead of up to five, and they may repeat a
        // key.
        bool wellFormed = random.OneIn(3);
        if (wellFormed) {
            lines.push_back("LoadDLL=" + std::string(random.OneIn(2) ? Pick(random, kPresent) : Pick(random, kModules)));
            lines.push_back("ResDLL=" + std::string(random.OneIn(2) ? Pick(random, kPresent) : Pick(random, kModules)));
            lines.push_back("Version=" + std::string(Pick(random, kVersions)));
        }
        for (uint32_t k = random.Below(wellFormed ? 3 : 6); k > 0; --k)
            lines.push_back(random.OneIn(4) ? OtherLine(random) : KeyLine(random));
    }

    DATABASE_CASE database;
    // Forms 0 to 3 are the special ones: empty, a single blank line, UTF-8 and UTF-16. The first
    // two replace lines but leave used alone, so the probes then ask for sections that the file
    // does not contain.
    uint32_t form = random.Below(40);
    if (form == 0)
        lines.clear(); // an empty file
    else if (form == 1)
        lines.assign(1, " \t ");
    for (size_t i = 0; i < lines.size(); ++i) {
        // Junk never opens the file: a leading byte-order mark would make
        // it another encoding altogether.
        if (i == 0 && !lines[i].empty() && static_cast<unsigned char>(lines[i][0]) >= 0x80)
            lines[i].insert(0, "x");
        database.bytes += lines[i];
        // The short circuit draws OneIn only at the last line, so about one file in four ends
        // without a line end. With style 3 each line draws its own ending.
        if (i + 1 < lines.size() || !random.OneIn(4))
            database.bytes += kEnds[endStyle == 3 ? random.Below(3) : endStyle];
    }

    if (form == 2) {
        // A byte-order mark of UTF-8, the text in UTF-8 (Latin-1 above 127).
        std::string utf8 = "\xEF\xBB\xBF";
        for (char c : database.bytes) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                utf8 += c;
            } else {
                // Two bytes are enough up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
                // 0xA9. The shift binds tighter than the bitwise or.
                utf8 += static_cast<char>(0xC0 | u >> 6);
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        database.bytes = utf8;
    } else if (form == 3) {
        // UTF-16, little-endian, with its mark; above 127 the characters of
        // code page 1252 (so 0x80..0x9F stand for its 27 letters and signs).
        std::string utf16 = "\xFF\xFE";
        for (char c : database.bytes) {
            unsigned char u = static_cast<unsigned char>(c);
            unsigned unit = CodePage1252ToUnicode(u);
            // Low byte first, as the mark announces: 'A' becomes 41 00, and 0x80, the euro sign
            // U+20AC, becomes AC 20. Line ends are already in bytes and are widened too.
            utf16 += static_cast<char>(unit & 0xFF);
            utf16 += static_cast<char>(unit >> 8);
        }
        database.bytes = utf16;
    }

    // Probes come from the names as generated, not from the re-encoded file, so they keep one byte
    // a character even when the file is UTF-8 or UTF-16.
    for (const std::string &name : used) {
        if (database.probes.size() >= 6)
            break;
        // LookUp passes c_str(), which would cut such a name at its NUL and ask for a different
        // one.
        if (name.find('\0') != std::string::npos)
            continue;
        switch (random.Below(4)) {
        case 0:
            database.probes.push_back(FlipCase(name));
            break;
        case 1:
            database.probes.push_back(" " + name + "\t");
            break;
        default:
            database.probes.push_back(name);
        }
    }
    database.probes.push_back("nothere");
    return database;
}

// Set before a call, so that one which leaves the last error alone shows in the transcript as
// err=3735928559.
void PoisonError() { SetLastError(0xDEADBEEF); }

std::string RecordText(const PRINTERDB_RECORD &record)
{
    char version[16];
    snprintf(version, sizeof(version), "%08lx", static_cast<unsigned long>(record.Version));
    return std::string("v=") + version + " name=" + EscapeField(record.ModelName, sizeof(record.ModelName)) +
           " load=" + EscapeField(record.LoadDLL, sizeof(record.LoadDLL)) +
           " res=" + EscapeField(record.ResDLL, sizeof(record.ResDLL));
}

// A first call without a buffer yields the needed size; two more offer that size and one less, so
// the transcript shows how both a sufficient and a short buffer are answered.
void ReadModelList()
{
    LONG size = 0;
    PoisonError();
    DWORD models = EnumPrinterModel(NULL, &size);
    Say("EnumPrinterModel query: ret=%lu err=%lu size=%ld", static_cast<unsigned long>(models),
        static_cast<unsigned long>(GetLastError()), static_cast<long>(size));
    if (size <= 0)
        return;
    LONG needed = size;
    for (LONG offer : {needed, needed - 1}) {
        std::vector<char> text(static_cast<size_t>(needed) + 8, '\xCC');
        size = offer;
        PoisonError();
        models = EnumPrinterModel(text.data(), &size);
        Say("EnumPrinterModel size=%ld: ret=%lu err=%lu size=%ld text=%s", static_cast<long>(offer),
            static_cast<unsigned long>(models), static_cast<unsigned long>(GetLastError()),
            static_cast<long>(size), EscapeField(text.data(), text.size()).c_str());
    }
}

void ReadRecords()
{
    LONG count = 0;
    PoisonError();
    BOOL done = EnumPrinterDB(NULL, &count);
    Say("EnumPrinterDB query: ret=%d err=%lu count=%ld", done, static_cast<unsigned long>(GetLastError()),
        static_cast<long>(count));
    if (count <= 0)
        return;
    LONG needed = count;
    // One more than needed shows whether the extra record is left alone; one less shows the answer
    // to a short array. With a single record the short offer is 0, and the call below then passes
    // NULL, like the query.
    for (LONG offer : {needed + 1, needed - 1}) {
        std::vector<PRINTERDB_RECORD> records(static_cast<size_t>(needed) + 1);
        memset(records.data(), 0xCC, records.size() * sizeof(PRINTERDB_RECORD));
        count = offer;
        PoisonError();
        done = EnumPrinterDB(offer > 0 ? records.data() : NULL, &count);
        Say("EnumPrinterDB capacity=%ld: ret=%d err=%lu count=%ld", static_cast<long>(offer), done,
            static_cast<unsigned long>(GetLastError()), static_cast<long>(count));
        if (offer < needed) {
            // Too small: nothing may be copied.
            Say("  first record untouched=%d", records[0].Version == 0xCCCCCCCCu);
            continue;
        }
        for (LONG i = 0; i < needed; ++i)
            Say("  record %ld: %s", static_cast<long>(i), RecordText(records[static_cast<size_t>(i)]).c_str());
        Say("  record past the count untouched=%d", records[static_cast<size_t>(needed)].Version == 0xCCCCCCCCu);
    }
}

// The record is printed even when the lookup fails, so whatever a failing call wrote into it is
// compared too.
void LookUp(const std::string &model)
{
    PRINTERDB_RECORD record;
    memset(&record, 0xCC, sizeof(record));
    PoisonError();
    BOOL found = GetPrinterDB(model.c_str(), &record);
    Say("GetPrinterDB %s: ret=%d err=%lu %s", EscapeText(model.c_str()).c_str(), found,
        static_cast<unsigned long>(GetLastError()), RecordText(record).c_str());
}

} // namespace

void RunDatabaseCases(uint32_t first, uint32_t count)
{
    SetUpTree();
    // The modules the generated databases name; the rest are missing.
    WriteModule(InSystem("qdmain.dll"), Versioned(1, 2, 3, 4));
    WriteModule(InSystem("qdres.dll"), Unversioned());
    WriteModule(InSystem("qdold.dll"), Versioned(0, 9, 0, 0));
    WriteModule(InSystem("qd\xe9.dll"), Versioned(1, 2, 3, 6));
    WriteModule(InTree("qdsub\\qdtree.dll"), Versioned(2, 0, 0, 0));
    // The same version as the system directory's qdmain.dll, under a name that differs only in
    // case, so a search that reaches both meets a tie.
    WriteModule(InTree("qdsub\\QDMAIN.DLL"), Versioned(1, 2, 3, 4));
    // The unsigned difference counts the cases even when seed wraps: first 0xFFFFFFFF with count 2
    // runs 0xFFFFFFFF and 0, where comparing with first + count would run none.
    for (uint32_t seed = first; seed - first < count; ++seed) {
        DATABASE_CASE database = MakeDatabase(seed);
        BeginCase("database", "seed=" + std::to_string(seed));
        WriteDatabase(database.bytes);
        ReadModelList();
        ReadRecords();
        for (const std::string &model : database.probes)
            LookUp(model);
        // Flushed after each case, so a crash later on does not lose the lines of the cases before
        // it.
        fflush(stdout);
    }
    TearDownTree();
}

// For reproducing one case by hand: the bytes of its database.
void PrintDatabase(uint32_t seed)
{
    DATABASE_CASE database = MakeDatabase(seed);
    // Written by size, since UTF-16 and junk lines can put NUL bytes in the text.
    fwrite(database.bytes.data(), 1, database.bytes.size(), stdout);
}
