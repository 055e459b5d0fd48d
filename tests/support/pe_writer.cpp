/*
 * Builds complete PE32 or PE32+ DLL images in a byte vector, with an optional resource section
 * that can hold a version block. MakeModule turns a request into a list of resources, while
 * MakeModuleWithResources takes such a list from its caller; both hand it to WriteImage. There
 * BuildResources lays out the .rsrc bytes first, because their size decides the section table, the
 * file size and the image size. VersionBlock nests its nodes from the innermost outwards through
 * VersionNode. The offsets found on the way are collected in a ModuleLayout, and no state is kept
 * between calls.
 */
#include "pe_writer.h"

#include <cstring>
#include <string>

typedef std::vector<unsigned char> Bytes;

// Stores the low byte first and drops bits above the 16th. It does not grow b, so at + 2 bytes
// must already exist.
void Put16(Bytes& b, size_t at, uint32_t x) {
    b[at] = static_cast<unsigned char>(x);
    b[at + 1] = static_cast<unsigned char>(x >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t x) {
    Put16(b, at, x & 0xFFFF);
    Put16(b, at + 2, x >> 16);
}

namespace {

// Image layout: headers in the first file block, then a one-block .text
// (a lone "ret", so the image looks like an ordinary DLL), then .rsrc.
const size_t kNtOffset = 0x80;
// The section addresses are fixed, not computed: .text has one 0x1000 page, so code growing past
// that page would need a higher kRsrcRva.
const uint32_t kTextRva = 0x1000;
const uint32_t kRsrcRva = 0x2000;
const uint16_t kRtString = 6;
const uint16_t kRtVersion = 16;
const uint16_t kLangEnUs = 0x0409;

// Rounds n up to a multiple of to, which must not be 0; a multiple stays as it is. With to = 512,
// 456 gives 512 and 512 gives 512.
size_t Align(size_t n, size_t to) { return (n + to - 1) / to * to; }

void Put64(Bytes& b, size_t at, uint64_t x) {
    Put32(b, at, static_cast<uint32_t>(x));
    Put32(b, at + 4, static_cast<uint32_t>(x >> 32));
}
void Append16(Bytes& b, uint32_t x) {
    b.resize(b.size() + 2);
    Put16(b, b.size() - 2, x);
}
void Append32(Bytes& b, uint32_t x) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, x);
}
void AppendWide(Bytes& b, const std::string& s) {  // ASCII text, NUL-terminated
    // The cast stops a char above 0x7F from being sign-extended to 0xFFxx where char is signed.
    for (char c : s) Append16(b, static_cast<unsigned char>(c));
    Append16(b, 0);
}
// Pads with zeros, counting from the start of b. A node built in its own buffer therefore stays
// aligned only if it is later placed on a 4-byte boundary.
void PadTo4(Bytes& b) { b.resize(Align(b.size(), 4)); }

// --- version block --------------------------------------------------------

// One node of a version block: wLength, wValueLength, wType, key, padding,
// value, then each child on a 32-bit boundary. wLength ends at the last byte
// of the node's own data, without trailing padding.
Bytes VersionNode(const std::string& key, uint16_t type, const Bytes& value,
                  uint16_t valueLength, const std::vector<Bytes>& children) {
    // The first 16 bits are a placeholder for wLength, which is known only once the children are
    // in.
    Bytes n;
    Append16(n, 0);
    Append16(n, valueLength);
    Append16(n, type);
    AppendWide(n, key);
    PadTo4(n);
    n.insert(n.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes before a child, not after it, so the gap between two children counts in the
        // parent's length but nothing after the last child does.
        PadTo4(n);
        n.insert(n.end(), child.begin(), child.end());
    }
    // The field has 16 bits, so a node has to stay below 65536 bytes.
    Put16(n, 0, static_cast<uint32_t>(n.size()));
    return n;
}

// Offset of a node's value from the node's start: three 16-bit fields, the key with its NUL, then
// padding. It must agree with what VersionNode writes. For "VS_VERSION_INFO", 6 + 2 * 16 = 38,
// rounded up to 40.
size_t ValueOffset(const std::string& key) { return Align(6 + 2 * (key.size() + 1), 4); }

std::string VersionText(const uint16_t v[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
           "." + std::to_string(v[3]);
}

Bytes TextNode(const std::string& key, const std::string& text) {
    Bytes value;
    AppendWide(value, text);
    // Text values count characters, the terminating NUL included.
    return VersionNode(key, 1, value, static_cast<uint16_t>(text.size() + 1), {});
}

Bytes FixedFileInfo(const uint16_t fv[4], const uint16_t pv[4]) {
    Bytes f;
    Append32(f, kFixedFileInfoSignature);
    Append32(f, 0x00010000);                           // structure version 1.0
    // Without the cast the 16-bit part would be promoted to a signed int, and shifting 65535 left
    // by 16 would not fit in it.
    Append32(f, uint32_t(fv[0]) << 16 | fv[1]);
    Append32(f, uint32_t(fv[2]) << 16 | fv[3]);
    Append32(f, uint32_t(pv[0]) << 16 | pv[1]);
    Append32(f, uint32_t(pv[2]) << 16 | pv[3]);
    Append32(f, 0x3F);                                 // flags mask
    Append32(f, 0);                                    // flags
    Append32(f, 0x00040004);                           // NT, 32-bit Windows
    Append32(f, 2);                                    // a DLL
    Append32(f, 0);                                    // subtype
    Append32(f, 0);                                    // date, high
    Append32(f, 0);                                    // date, low
    return f;
}

// Shared by VersionBlock, which writes the key, and WriteImage, which derives the fixed info's
// offset from its length.
const char kRootKey[] = "VS_VERSION_INFO";

// Works from the leaves up, since VersionNode copies the finished bytes of the children it is
// given.
Bytes VersionBlock(const uint16_t fv[4], const uint16_t pv[4]) {
    // The key is the language and code page in hex, 0409 and 04B0. It has to match the pair in the
    // Translation value below, which readers use to find the table.
    Bytes table = VersionNode("040904B0", 1, {}, 0,
                              {TextNode("FileVersion", VersionText(fv)),
                               TextNode("ProductVersion", VersionText(pv))});
    Bytes strings = VersionNode("StringFileInfo", 1, {}, 0, {table});
    Bytes translation;
    Append16(translation, kLangEnUs);
    Append16(translation, 0x04B0);                     // Unicode code page
    // Type 0 marks a binary value, whose length counts bytes rather than characters: two 16-bit
    // words make 4.
    Bytes var = VersionNode("Translation", 0, translation, 4, {});
    Bytes vars = VersionNode("VarFileInfo", 1, {}, 0, {var});
    Bytes fixed = FixedFileInfo(fv, pv);
    return VersionNode(kRootKey, 0, fixed, static_cast<uint16_t>(fixed.size()), {strings, vars});
}

// A string table block of 16 counted strings: the first is "x", the rest empty.
Bytes StringTableBlock() {
    // Each string is a 16-bit count followed by that many characters, without a NUL, so the block
    // takes 2 + 2 + 15 * 2 = 34 bytes.
    Bytes s;
    Append16(s, 1);
    Append16(s, 'x');
    for (int i = 1; i < 16; ++i) Append16(s, 0);
    return s;
}

// --- resource section -----------------------------------------------------

// A resource section: the root directory, the id directories (one per
// type), the language directories (one per type and id), the data entries,
// then each resource's data on a 16-byte boundary.
struct ResourceSection {
    // Offsets in the two vectors count from the start of these bytes; WriteImage adds the
    // section's place in the file.
    Bytes bytes;
    std::vector<size_t> dataEntry; // per entry, in the order given
    std::vector<size_t> data;
};

// Values in order of first appearance.
template <typename Key> std::vector<Key> FirstSeen(const std::vector<Key>& all) {
    // A linear search instead of a sort or a set, because the caller's order must survive: 16, 6,
    // 16 gives 16, 6.
    std::vector<Key> seen;
    for (const Key& k : all) {
        bool known = false;
        for (const Key& s : seen) known = known || s == k;
        if (!known) seen.push_back(k);
    }
    return seen;
}

// Works in two passes: the first assigns an offset to each directory, data entry and data block,
// the second writes them. Parents store the offsets of their children, so the offsets have to be
// known before anything is written.
ResourceSection BuildResources(const std::vector<ResourceEntry>& entries) {
    const size_t kHeader = 16, kEntry = 8;
    std::vector<uint32_t> allTypes;
    for (const ResourceEntry& e : entries) allTypes.push_back(e.type);
    std::vector<uint32_t> types = FirstSeen(allTypes);
    // Per type, its ids; per (type, id), its languages (as indices into entries).
    std::vector<std::vector<uint32_t>> ids(types.size());
    std::vector<std::vector<std::vector<size_t>>> languages(types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        std::vector<uint32_t> allIds;
        for (const ResourceEntry& e : entries)
            if (e.type == types[t]) allIds.push_back(e.id);
        ids[t] = FirstSeen(allIds);
        languages[t].resize(ids[t].size());
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].type != types[t]) continue;
            // Entries that repeat a type, id and language are not merged; each gets its own slot
            // in the language directory.
            for (size_t k = 0; k < ids[t].size(); ++k)
                if (ids[t][k] == entries[i].id) languages[t][k].push_back(i);
        }
    }
    // With a single resource the id directory lands at 24, the language directory at 48, the data
    // entry at 72 and the data at 96, which is 88 rounded up to 16.
    size_t at = kHeader + kEntry * types.size();
    std::vector<size_t> idDir(types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        idDir[t] = at;
        at += kHeader + kEntry * ids[t].size();
    }
    std::vector<std::vector<size_t>> languageDir(types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        for (size_t k = 0; k < ids[t].size(); ++k) {
            languageDir[t].push_back(at);
            at += kHeader + kEntry * languages[t][k].size();
        }
    }
    ResourceSection r;
    r.dataEntry.resize(entries.size());
    r.data.resize(entries.size());
    // A data entry takes 16 bytes: RVA, size, and two fields that stay 0.
    for (size_t i = 0; i < entries.size(); ++i, at += 16) r.dataEntry[i] = at;
    for (size_t i = 0; i < entries.size(); ++i) {
        at = Align(at, 16);
        r.data[i] = at;
        at += entries[i].data.size();
    }
    // The zero fill also supplies the fields not written below, among them the count of named
    // entries at offset 12 of each directory.
    r.bytes.assign(at, 0);
    Put16(r.bytes, 14, static_cast<uint32_t>(types.size()));
    for (size_t t = 0; t < types.size(); ++t) {
        Put32(r.bytes, kHeader + kEntry * t, types[t]);
        // The high bit tells a reader that the offset leads to another directory.
        Put32(r.bytes, kHeader + kEntry * t + 4, 0x80000000u | static_cast<uint32_t>(idDir[t]));
        Put16(r.bytes, idDir[t] + 14, static_cast<uint32_t>(ids[t].size()));
        for (size_t k = 0; k < ids[t].size(); ++k) {
            size_t slot = idDir[t] + kHeader + kEntry * k;
            Put32(r.bytes, slot, ids[t][k]);
            Put32(r.bytes, slot + 4, 0x80000000u | static_cast<uint32_t>(languageDir[t][k]));
            Put16(r.bytes, languageDir[t][k] + 14, static_cast<uint32_t>(languages[t][k].size()));
            for (size_t l = 0; l < languages[t][k].size(); ++l) {
                size_t entry = languages[t][k][l];
                size_t leaf = languageDir[t][k] + kHeader + kEntry * l;
                Put32(r.bytes, leaf, entries[entry].language);
                // The high bit stays clear here, which marks the target as a data entry and ends
                // the descent.
                Put32(r.bytes, leaf + 4, static_cast<uint32_t>(r.dataEntry[entry]));
            }
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Unlike the directory offsets, this is an address in the loaded image: data at section
        // offset 96 gets 0x2000 + 0x60 = 0x2060.
        Put32(r.bytes, r.dataEntry[i], static_cast<uint32_t>(kRsrcRva + r.data[i]));
        Put32(r.bytes, r.dataEntry[i] + 4, static_cast<uint32_t>(entries[i].data.size()));
        // Empty data at the end has an offset equal to bytes.size(), where indexing would be out
        // of range.
        if (!entries[i].data.empty())
            std::memcpy(&r.bytes[r.data[i]], entries[i].data.data(), entries[i].data.size());
    }
    return r;
}

// --- headers --------------------------------------------------------------

struct Section {
    const char* name;
    uint32_t rva;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
    uint32_t characteristics;
};

void PutSectionHeader(Bytes& b, size_t at, const Section& s) {
    // The name field has 8 bytes. A shorter name is ended by the zeros already in b, and a longer
    // one would run into the virtual size.
    std::memcpy(&b[at], s.name, std::strlen(s.name));
    Put32(b, at + 8, s.virtualSize);
    Put32(b, at + 12, s.rva);
    Put32(b, at + 16, s.rawSize);
    Put32(b, at + 20, s.rawOffset);
    Put32(b, at + 36, s.characteristics);
}

}  // namespace

namespace {

// The image around a resource section (none when entries is empty).
Bytes WriteImage(const std::vector<ResourceEntry>& entries, bool plus, ModuleLayout* layout) {
    // Starts zeroed, so offsets of absent parts stay 0 without further code.
    ModuleLayout l = {};
    const bool resources = !entries.empty();
    ResourceSection rsrc = {};
    if (resources) rsrc = BuildResources(entries);

    std::vector<Section> sections;
    // The raw offset of 0 is a placeholder until the header size is known. The flags mean code
    // that can be read and executed; those of .rsrc mean readable initialized data.
    sections.push_back({".text", kTextRva, 1, 0, kModuleFileAlignment, 0x60000020});
    if (resources) {
        sections.push_back({".rsrc", kRsrcRva, static_cast<uint32_t>(rsrc.bytes.size()), 0,
                            static_cast<uint32_t>(Align(rsrc.bytes.size(), kModuleFileAlignment)),
                            0x40000040});
    }

    // Both sizes include 16 data directories of 8 bytes: 112 + 128 for PE32+ and 96 + 128 for
    // PE32.
    const size_t optionalSize = plus ? 240 : 224;
    l.peHeader = kNtOffset;
    l.optionalHeader = kNtOffset + 4 + 20;
    l.sectionTable = l.optionalHeader + optionalSize;
    // For PE32 with two sections, 376 + 80 = 456 rounds up to 512, so .text starts at 0x200 in the
    // file and .rsrc at 0x400.
    const size_t headersSize = Align(l.sectionTable + 40 * sections.size(), kModuleFileAlignment);
    size_t fileSize = headersSize;
    uint32_t imageSize = static_cast<uint32_t>(Align(headersSize, kModuleSectionAlignment));
    for (Section& s : sections) {
        s.rawOffset = static_cast<uint32_t>(fileSize);
        fileSize += s.rawSize;
        // The last section decides the result, so sections must be listed by rising address.
        imageSize = static_cast<uint32_t>(Align(s.rva + s.virtualSize, kModuleSectionAlignment));
    }

    Bytes b(fileSize, 0);

    // DOS header: only the signature and the offset of the NT headers matter.
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, static_cast<uint32_t>(kNtOffset));

    std::memcpy(&b[kNtOffset], "PE\0\0", 4);
    const size_t fh = kNtOffset + 4;
    Put16(b, fh, plus ? 0x8664 : 0x14C);
    Put16(b, fh + 2, static_cast<uint32_t>(sections.size()));
    Put16(b, fh + 16, static_cast<uint32_t>(optionalSize));
    // Executable image, DLL; 32-bit machine for PE32, large-address-aware for PE32+.
    Put16(b, fh + 18, 0x0002 | 0x2000 | (plus ? 0x0020 : 0x0100));

    const size_t oh = l.optionalHeader;
    Put16(b, oh, plus ? 0x20B : 0x10B);
    b[oh + 2] = 2;  // linker version
    Put32(b, oh + 4, kModuleFileAlignment);                               // size of code
    Put32(b, oh + 8, resources ? sections[1].rawSize : 0);               // initialized data
    Put32(b, oh + 20, kTextRva);                                          // base of code
    if (plus) {
        Put64(b, oh + 24, 0x180000000ull);
    } else {
        // Only PE32 has this field; in PE32+ the 64-bit image base takes up its bytes.
        Put32(b, oh + 24, resources ? kRsrcRva : 0);                      // base of data
        Put32(b, oh + 28, 0x10000000);
    }
    Put32(b, oh + 32, kModuleSectionAlignment);
    Put32(b, oh + 36, kModuleFileAlignment);
    Put16(b, oh + 40, 4);                                                 // OS version 4.0
    Put16(b, oh + 48, 4);                                                 // subsystem version 4.0
    Put32(b, oh + 56, imageSize);
    Put32(b, oh + 60, static_cast<uint32_t>(headersSize));
    Put16(b, oh + 68, 2);                                                 // GUI subsystem
    size_t dirs;
    if (plus) {
        // Stack and heap sizes are 64-bit in PE32+, which pushes the directories from offset 96 to
        // 112.
        Put64(b, oh + 72, 0x100000);
        Put64(b, oh + 80, 0x1000);
        Put64(b, oh + 88, 0x100000);
        Put64(b, oh + 96, 0x1000);
        Put32(b, oh + 108, 16);
        dirs = oh + 112;
    } else {
        Put32(b, oh + 72, 0x100000);
        Put32(b, oh + 76, 0x1000);
        Put32(b, oh + 80, 0x100000);
        Put32(b, oh + 84, 0x1000);
        Put32(b, oh + 92, 16);
        dirs = oh + 96;
    }
    if (resources) {
        Put32(b, dirs + 2 * 8, kRsrcRva);  // the resource directory is entry 2
        Put32(b, dirs + 2 * 8 + 4, static_cast<uint32_t>(rsrc.bytes.size()));
    }

    for (size_t i = 0; i < sections.size(); ++i) PutSectionHeader(b, l.sectionTable + 40 * i, sections[i]);
    b[sections[0].rawOffset] = 0xC3;

    if (resources) {
        l.resourceSectionHeader = l.sectionTable + 40;
        l.resourceSection = sections[1].rawOffset;
        l.resourceDirectory = l.resourceSection;
        std::memcpy(&b[l.resourceSection], rsrc.bytes.data(), rsrc.bytes.size());
    }
    // Only the first version resource is described. Its data is not parsed: the fixed info's
    // offset assumes that the block starts with the usual root key.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type != kRtVersion) continue;
        l.versionDataEntry = l.resourceSection + rsrc.dataEntry[i];
        l.versionBlock = l.resourceSection + rsrc.data[i];
        l.versionBlockSize = entries[i].data.size();
        l.fixedFileInfo = l.versionBlock + ValueOffset(kRootKey);
        break;
    }
    if (layout) *layout = l;
    return b;
}

}  // namespace

std::vector<unsigned char> MakeModule(const MODULE_REQUEST& request) { return MakeModule(request, nullptr); }

std::vector<unsigned char> MakeModule(const MODULE_REQUEST& request, ModuleLayout* layout) {
    std::vector<ResourceEntry> entries;
    // otherResourceOnly wins when both flags are set. With neither, the list stays empty and
    // WriteImage leaves out the .rsrc section.
    if (request.hasVersion && !request.otherResourceOnly) {
        entries.push_back({kRtVersion, 1, kLangEnUs,
                           VersionBlock(request.v, request.ownProductVersion ? request.pv : request.v)});
    } else if (request.otherResourceOnly) {
        entries.push_back({kRtString, 1, kLangEnUs, StringTableBlock()});
    }
    return WriteImage(entries, request.pe32plus, layout);
}

std::vector<unsigned char> MakeModuleWithResources(const std::vector<ResourceEntry>& entries,
                                                   bool pe32plus, ModuleLayout* layout) {
    return WriteImage(entries, pe32plus, layout);
}

std::vector<unsigned char> VersionResource(const uint16_t v[4]) { return VersionBlock(v, v); }
