// Module files with version resources damaged in the ways real files are:
// length fields short, long or at odds with each other, several languages,
// directories out of order, ids other than 1, offsets that lead outside the
// file. Each is read through the lookups and the version functions on both
// builds.
#include "differential.h"
#include "support.h"
#include "../../src/rules/little_endian.h"

#include <cstring>

namespace {

// Holds a whole module file, so an index into it is a file offset. The offsets of a ModuleLayout
// are used as such, while the addresses stored inside the module are RVAs.
typedef std::vector<unsigned char> Bytes;

// Resource type ids as Windows numbers them: 16 is a version resource, 6 a block of a string
// table. A language id keeps its primary language in the low 10 bits and the sublanguage above
// them, so 0x0409 is primary 9 (English), sublanguage 1.
const uint16_t kVersion = 16;
const uint16_t kStrings = 6;
const uint16_t kEnglish = 0x0409;

// Reads without a bounds check, so at + 4 must not exceed b.size(). The one caller reads an entry
// of the root directory in a freshly built module, before anything in it has been cut.
uint32_t Get32(const Bytes &b, size_t at)
{
    return ReadLittle32(&b[at]);
}

Bytes Version(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    const uint16_t v[4] = {a, b, c, d};
    return VersionResource(v);
}

// A well-formed string table block, used as a neighbour of the version resource or in place of it.
Bytes Strings()
{
    // Such a block holds 16 strings, each a 16-bit length followed by its characters. One string
    // of one character takes 16 lengths + 1 character = 17 words. The file bytes start 01 00 78
    // 00, and the zeros that remain are the 15 empty strings.
    Bytes s(2 * 17, 0);
    Put16(s, 0, 1);
    Put16(s, 2, 'x');
    return s;
}

// A plain module of version 1.2.3.4, with a change made through its layout.
template <typename Change> Bytes Damaged(Change change, bool pe32plus = false)
{
    // The same version for each damaged module, so cases differ by their damage and, where asked
    // for, by the PE32+ format.
    MODULE_REQUEST request = Versioned(1, 2, 3, 4);
    request.pe32plus = pe32plus;
    ModuleLayout layout;
    // The layout is filled in while the module is built, so its offsets describe the whole file.
    // They have to be read before a change shortens the bytes.
    Bytes bytes = MakeModule(request, &layout);
    // The change gets the bytes by reference and may resize them as well as overwrite them.
    // Nothing is recomputed afterwards: the other lengths, offsets and counts keep the values of
    // the whole module, which is what sets them at odds with the changed field.
    change(bytes, layout);
    return bytes;
}

// Builds a PE32 module from entries of type, id, language and data. The order of the list is part
// of the case: "ids 1 then 2" and "ids 2 then 1" hold the same two resources. No layout is asked
// for, as these cases patch nothing afterwards.
Bytes Resources(const std::vector<ResourceEntry> &entries)
{
    return MakeModuleWithResources(entries, false, nullptr);
}

// One case of the list. Most initialisers stop after hostOnly and leave knownDifference to its
// default; brace initialisation of a struct with such a default needs C++14 or later. The two
// reasons are independent: hostOnly changes what is run, knownDifference only what is printed.
struct DAMAGED_CASE {
    // Names the case in the report and, through DamagedModuleLayouts, in the census.
    const char *what;
    Bytes bytes;
    // Set when Wine's version functions cannot be given the file safely:
    // they then read it on the host only (the lookups run on both), and
    // the reason is printed with it.
    const char *hostOnly;
    // Set where Wine's answer is not one the stand-in may give (it reads
    // or points outside the block); printed by both builds, so the
    // comparison lists the case with its reason instead of failing it.
    const char *knownDifference = nullptr;
};

// Builds the whole list anew on each call, with no random input, so separate processes get the
// same cases in the same order. The census numbers these cases first: inserting one here shifts
// the numbers of those after it and of the generated cases, though not the bytes of the generated
// ones, whose seed is counted from the end of this list.
std::vector<DAMAGED_CASE> Cases()
{
    typedef ModuleLayout L;
    // The two plain modules are undamaged controls. In the version block wLength is at 0,
    // wValueLength at 2, wType at 4 and the key at 6. The key takes 16 UTF-16 units with its NUL,
    // so it ends at 6 + 32 = 38, and padding to a multiple of 4 puts the 52-byte fixed info at 40.
    // A length of 40 + 20 therefore stops inside it and 40 + 52 = 92 exactly at its end.
    std::vector<DAMAGED_CASE> cases = {
        {"plain 1.2.3.4", Damaged([](Bytes &, const L &) {}), nullptr},
        {"plain PE32+", Damaged([](Bytes &, const L &) {}, true), nullptr},
        // Length fields of the VS_VERSIONINFO.
        {"wLength 0", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, 0); }), nullptr},
        {"wLength 6", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, 6); }), nullptr},
        {"wLength ends inside the fixed info",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, 40 + 20); }), nullptr},
        {"wLength ends right after the fixed info",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, 40 + 52); }), nullptr},
        {"wLength past the data entry's size",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, l.versionBlockSize + 64); }), nullptr},
        {"wLength 0xFFFF", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock, 0xFFFF); }), nullptr},
        {"wValueLength 0", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 2, 0); }), nullptr},
        {"wValueLength 16", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 2, 16); }), nullptr},
        {"wValueLength 51", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 2, 51); }), nullptr},
        {"wValueLength past wLength",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 2, 0x2000); }), nullptr},
        {"wType 1 (text)", Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 4, 1); }), nullptr},
        {"key not VS_VERSION_INFO",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.versionBlock + 6, 'X'); }), nullptr},
        {"key without its NUL",
         Damaged([](Bytes &b, const L &l) {
             // Overwrites the padding along with the key and its NUL: from 6 up to 40 that is 17
             // words. Were the padding left at zero, it would still end the key.
             for (size_t at = l.versionBlock + 6; at < l.fixedFileInfo; at += 2)
                 Put16(b, at, 'K');
         }),
         nullptr},
        {"signature 0", Damaged([](Bytes &b, const L &l) { Put32(b, l.fixedFileInfo, 0); }), nullptr},
        // The data entry.
        {"data size 0", Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry + 4, 0); }), nullptr,
         "Wine's VerQueryValueA points past the 4-byte block; the stand-in refuses the query"},
        {"data size 4", Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry + 4, 4); }), nullptr,
         "Wine's VerQueryValueA points past the 12-byte block; the stand-in refuses the query"},
        {"data size ends inside the fixed info",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry + 4, 60); }), nullptr},
        {"data size short of wLength",
         Damaged([](Bytes &b, const L &l) {
             // Only the size in the data entry (its second field, after the RVA) drops by 8. The
             // wLength inside the block stays, so the two lengths disagree.
             Put32(b, l.versionDataEntry + 4, static_cast<uint32_t>(l.versionBlockSize - 8));
         }),
         nullptr},
        {"data size past the section's raw data",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry + 4, 0x1000); }),
         "Wine copies the whole size from the mapped image and faults past its last page"},
        {"data RVA in the headers",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry, 0x10); }), nullptr},
        {"data RVA before its section",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry, 0x1800); }), nullptr},
        {"data RVA far past the image",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.versionDataEntry, 0x7FFFF000); }),
         "Wine copies from the RVA as an address in the mapped image and faults"},
        // The directories.
        {"no resource directory entry",
         Damaged([](Bytes &b, const L &l) {
             // In a PE32 optional header the data directories start at 96, 8 bytes each, and the
             // resource directory is number 2: its RVA is at 96 + 16, its size at 96 + 20. PE32+
             // starts them at 112, so these patches depend on Damaged building PE32 by default.
             // The count of directories is at 92; a count of 2 leaves number 2 out.
             Put32(b, l.optionalHeader + 96 + 16, 0);
             Put32(b, l.optionalHeader + 96 + 20, 0);
         }),
         nullptr},
        {"resource directory size 8",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.optionalHeader + 96 + 20, 8); }), nullptr},
        {"resource directory size 100",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.optionalHeader + 96 + 20, 100); }), nullptr},
        {"two data directories only",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.optionalHeader + 92, 2); }), nullptr},
        {"root counts 0xFFFF entries",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.resourceDirectory + 14, 0xFFFF); }), nullptr},
        {"root entry is a named one",
         Damaged([](Bytes &b, const L &l) {
             // A directory table counts its named entries at 12 and its id entries at 14. The
             // total stays 1 and the entry itself is untouched, so its first field still holds a
             // plain id while the table counts it as named.
             Put16(b, l.resourceDirectory + 12, 1);
             Put16(b, l.resourceDirectory + 14, 0);
         }),
         nullptr},
        {"type entry leads to a data entry",
         Damaged([](Bytes &b, const L &l) {
             // A table is a 16-byte header followed by 8-byte entries, so the first entry's offset
             // field is at 16 + 4 = 20. Its high bit marks a subdirectory; clearing it keeps the
             // offset but makes it lead to a data entry, as 0x80000018 would become 0x18. With one
             // entry per table each takes 24 bytes, which puts the language table of the cases
             // below at 48.
             Put32(b, l.resourceDirectory + 20, Get32(b, l.resourceDirectory + 20) & 0x7FFFFFFFu);
         }),
         nullptr},
        {"type entry points at the root",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.resourceDirectory + 20, 0x80000000u); }), nullptr},
        {"language entry points at a directory",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.resourceDirectory + 48 + 20, 0x80000000u); }), nullptr},
        {"language entry past the section",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.resourceDirectory + 48 + 20, 0x7000); }),
         "Wine reads the data entry at that offset in the mapped image, past its end, and faults"},
        {"section raw size short of its virtual size",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.resourceSectionHeader + 16, 0x60); }), nullptr},
        {"section raw data past the file's end",
         Damaged([](Bytes &b, const L &l) { Put32(b, l.resourceSectionHeader + 20, 0x10000); }), nullptr},
        {"file cut inside the version block",
         Damaged([](Bytes &b, const L &l) { b.resize(l.fixedFileInfo + 20); }), nullptr},
        {"file cut after the directories",
         Damaged([](Bytes &b, const L &l) { b.resize(l.versionDataEntry + 16); }), nullptr},
        {"no PE signature", Damaged([](Bytes &b, const L &l) { b[l.peHeader] = 'X'; }), nullptr},
        {"PE header offset past the file",
         Damaged([](Bytes &b, const L &) { Put32(b, 0x3C, 0x100000); }), nullptr},
        {"optional header magic unknown",
         Damaged([](Bytes &b, const L &l) { Put16(b, l.optionalHeader, 0x107); }), nullptr},
        {"no sections", Damaged([](Bytes &b, const L &l) { Put16(b, l.peHeader + 6, 0); }), nullptr},
        {"MZ only", Bytes{'M', 'Z'}, nullptr},
        {"empty file", Bytes{}, nullptr},
        // Several languages, ids and types, in and out of order.
        {"languages 0407 then 0409",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)}, {kVersion, 1, 0x0409, Version(1, 0, 0, 0)}}),
         nullptr},
        {"languages 0409 then 0407",
         Resources({{kVersion, 1, 0x0409, Version(1, 0, 0, 0)}, {kVersion, 1, 0x0407, Version(2, 0, 0, 0)}}),
         nullptr},
        {"languages 0407 then 040C",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)}, {kVersion, 1, 0x040C, Version(3, 0, 0, 0)}}),
         nullptr},
        {"languages 040C then 0407",
         Resources({{kVersion, 1, 0x040C, Version(3, 0, 0, 0)}, {kVersion, 1, 0x0407, Version(2, 0, 0, 0)}}),
         nullptr},
        {"languages 0000 and 0409",
         Resources({{kVersion, 1, 0x0000, Version(4, 0, 0, 0)}, {kVersion, 1, 0x0409, Version(1, 0, 0, 0)}}),
         nullptr},
        {"languages 0409 and 0000",
         Resources({{kVersion, 1, 0x0409, Version(1, 0, 0, 0)}, {kVersion, 1, 0x0000, Version(4, 0, 0, 0)}}),
         nullptr},
        {"languages 0400 and 0809",
         Resources({{kVersion, 1, 0x0400, Version(5, 0, 0, 0)}, {kVersion, 1, 0x0809, Version(6, 0, 0, 0)}}),
         nullptr},
        {"languages 0407 then 0800",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)}, {kVersion, 1, 0x0800, Version(6, 0, 0, 0)}}),
         nullptr},
        {"languages 0407 then 0C00",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)}, {kVersion, 1, 0x0C00, Version(8, 0, 0, 0)}}),
         nullptr},
        {"languages 0407 then 0809",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)}, {kVersion, 1, 0x0809, Version(6, 0, 0, 0)}}),
         nullptr},
        {"languages 0007 then 0009",
         Resources({{kVersion, 1, 0x0007, Version(2, 7, 0, 0)}, {kVersion, 1, 0x0009, Version(2, 9, 0, 0)}}),
         nullptr},
        {"languages 0009 then 0409",
         Resources({{kVersion, 1, 0x0009, Version(2, 9, 0, 0)}, {kVersion, 1, 0x0409, Version(1, 0, 0, 0)}}),
         nullptr},
        {"languages 0007 then 0400",
         Resources({{kVersion, 1, 0x0007, Version(2, 7, 0, 0)}, {kVersion, 1, 0x0400, Version(5, 0, 0, 0)}}),
         nullptr},
        {"languages 0409 then 0400",
         Resources({{kVersion, 1, 0x0409, Version(1, 0, 0, 0)}, {kVersion, 1, 0x0400, Version(5, 0, 0, 0)}}),
         nullptr},
        {"languages 0407, 0409 then 0000",
         Resources({{kVersion, 1, 0x0407, Version(2, 0, 0, 0)},
                    {kVersion, 1, 0x0409, Version(1, 0, 0, 0)},
                    {kVersion, 1, 0x0000, Version(4, 0, 0, 0)}}),
         nullptr},
        {"language 0411 only", Resources({{kVersion, 1, 0x0411, Version(7, 0, 0, 0)}}), nullptr},
        {"language 0800 only", Resources({{kVersion, 1, 0x0800, Version(7, 1, 0, 0)}}), nullptr},
        {"id 2 only", Resources({{kVersion, 2, kEnglish, Version(2, 2, 0, 0)}}), nullptr},
        {"id 0x7FFF only", Resources({{kVersion, 0x7FFF, kEnglish, Version(2, 3, 0, 0)}}), nullptr},
        {"ids 1 then 2",
         Resources({{kVersion, 1, kEnglish, Version(1, 0, 0, 0)}, {kVersion, 2, kEnglish, Version(2, 0, 0, 0)}}),
         nullptr},
        {"ids 2 then 1",
         Resources({{kVersion, 2, kEnglish, Version(2, 0, 0, 0)}, {kVersion, 1, kEnglish, Version(1, 0, 0, 0)}}),
         nullptr},
        {"ids 3, 2 then 1",
         Resources({{kVersion, 3, kEnglish, Version(3, 0, 0, 0)},
                    {kVersion, 2, kEnglish, Version(2, 0, 0, 0)},
                    {kVersion, 1, kEnglish, Version(1, 0, 0, 0)}}),
         nullptr},
        {"types 6 then 16",
         Resources({{kStrings, 1, kEnglish, Strings()}, {kVersion, 1, kEnglish, Version(1, 6, 0, 0)}}), nullptr},
        {"types 16 then 6",
         Resources({{kVersion, 1, kEnglish, Version(1, 16, 0, 0)}, {kStrings, 1, kEnglish, Strings()}}), nullptr},
        {"types 24, 16 then 6",
         Resources({{24, 1, kEnglish, Strings()},
                    {kVersion, 1, kEnglish, Version(1, 24, 0, 0)},
                    {kStrings, 1, kEnglish, Strings()}}),
         nullptr},
        {"type 17 only",
         Resources({{17, 1, kEnglish, Version(1, 17, 0, 0)}}), nullptr},
        {"string table only", Resources({{kStrings, 1, kEnglish, Strings()}}), nullptr},
    };
    return cases;
}

} // namespace

// Hands the census the name and bytes of each case, in list order. The reasons are left out,
// because the census only looks modules up through GetPrinterDB and does not call the version
// functions itself.
std::vector<std::pair<std::string, std::vector<unsigned char>>> DamagedModuleLayouts()
{
    std::vector<std::pair<std::string, std::vector<unsigned char>>> layouts;
    // The vector returned by Cases() lives until the loop ends, so the reference stays valid; name
    // and bytes are copied into the result.
    for (const DAMAGED_CASE &c : Cases())
        layouts.push_back({c.what, c.bytes});
    return layouts;
}

// Reports each case in list order. Both builds walk the same list, so their outputs can be
// compared case by case.
void RunDamagedModules()
{
    for (const DAMAGED_CASE &c : Cases()) {
        // Comes first, so that the reasons and the results printed below fall under this case's
        // name.
        BeginCase("damaged", c.what);
        // The lookups run on both builds: the library does not give Wine's
        // version functions a file they fault on. Those functions read it
        // on the host only.
        if (c.hostOnly != nullptr)
            Say("version functions on the host only: %s", c.hostOnly);
        // Only a note: the module is still reported in full below, with the version functions too
        // unless hostOnly is set.
        if (c.knownDifference != nullptr)
            Say("known difference: %s", c.knownDifference);
        // The last argument is true when the version functions may read the file on both builds,
        // and false as soon as a hostOnly reason is given.
        ReportModule("qddamage.dll", c.bytes, c.hostOnly == nullptr);
    }
}
