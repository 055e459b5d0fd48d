#include "pe_writer.h"
#include "../../src/rules/little_endian.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef std::vector<unsigned char> Bytes;

// Through at(): a layout that puts a field past the image fails the test.
uint32_t Get16(const Bytes& b, size_t at) { return ReadLittle16(&b.at(at + 1) - 1); }
uint32_t Get32(const Bytes& b, size_t at) { return ReadLittle32(&b.at(at + 3) - 3); }

// Keeps the low byte of each character, which is enough for the ASCII text the writer produces.
std::string WideAt(const Bytes& b, size_t at) {
    std::string s;
    for (uint32_t c; (c = Get16(b, at)) != 0; at += 2) s += static_cast<char>(c);
    return s;
}

// Applied to file offsets, although the padding counts from the start of the block. The two agree
// because the block lies on a 16-byte boundary of the file.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// The one id entry of a resource directory that must hold exactly one entry.
uint32_t OnlyEntry(const Bytes& b, size_t dir, uint32_t id) {
    // Offsets 12 and 14 of a directory hold its counts, and its first entry starts at 16. The
    // second half of that entry is returned with its high bit intact, so that the caller can tell
    // a directory from a data entry.
    EXPECT_EQ(0u, Get16(b, dir + 12)) << "named entries";
    EXPECT_EQ(1u, Get16(b, dir + 14)) << "id entries";
    EXPECT_EQ(id, Get32(b, dir + 16));
    return Get32(b, dir + 20);
}

// A child of a version node found by key, or 0. Checks on the way that every
// child lies inside its parent.
size_t VersionChild(const Bytes& b, size_t node, const std::string& key) {
    size_t end = node + Get16(b, node);
    // Skips the header, key and value of the parent. wValueLength is taken as bytes, which holds
    // for the parents searched here: the root has 52 and the others 0. On a text node it would
    // count characters.
    size_t child = Align4(Align4(node + 6 + 2 * (WideAt(b, node + 6).size() + 1)) + Get16(b, node + 2));
    for (; child < end; child = Align4(child + Get16(b, child))) {
        EXPECT_LE(child + Get16(b, child), end) << "a child runs past its parent";
        // A length of 0 would leave child where it is and loop forever.
        if (Get16(b, child) == 0) break;
        if (WideAt(b, child + 6) == key) return child;
    }
    // Offset 0 holds the DOS header, so it cannot be mistaken for a node.
    return 0;
}

size_t VersionValue(const Bytes& b, size_t node) {
    return Align4(node + 6 + 2 * (WideAt(b, node + 6).size() + 1));
}

// The parameter chooses the format: true for PE32+, false for PE32.
class ModuleFlavour : public ::testing::TestWithParam<bool> {};

// Follows the image from the DOS header to the fixed file info the way a
// loader does, and checks that every layout offset is where the walk lands.
TEST_P(ModuleFlavour, LayoutMatchesAWalkOfTheImage) {
    MODULE_REQUEST request;
    request.pe32plus = GetParam();
    ModuleLayout l;
    const Bytes b = MakeModule(request, &l);

    ASSERT_EQ('M', b.at(0));
    ASSERT_EQ('Z', b.at(1));
    ASSERT_EQ(l.peHeader, Get32(b, 0x3C));
    // The bytes 'P', 'E', 0, 0 read as a little-endian number.
    ASSERT_EQ(0x00004550u, Get32(b, l.peHeader));
    EXPECT_EQ(request.pe32plus ? 0x8664u : 0x14Cu, Get16(b, l.peHeader + 4));
    EXPECT_NE(0u, Get16(b, l.peHeader + 22) & 0x2000) << "not marked as a DLL";
    const uint32_t sections = Get16(b, l.peHeader + 6);
    ASSERT_EQ(l.optionalHeader, l.peHeader + 24);
    // The file header starts 4 bytes after the signature and stores the size of the optional
    // header at its offset 16, hence 20.
    ASSERT_EQ(l.sectionTable, l.optionalHeader + Get16(b, l.peHeader + 20));

    const size_t oh = l.optionalHeader;
    EXPECT_EQ(request.pe32plus ? 0x20Bu : 0x10Bu, Get16(b, oh));
    EXPECT_EQ(kModuleSectionAlignment, Get32(b, oh + 32));
    EXPECT_EQ(kModuleFileAlignment, Get32(b, oh + 36));
    const size_t dirs = oh + (request.pe32plus ? 112 : 96);
    // The count of data directories comes right before the first of them in both formats.
    EXPECT_EQ(16u, Get32(b, dirs - 4));
    // Directory 2 is the resource directory, at 2 * 8 bytes.
    const uint32_t rsrcRva = Get32(b, dirs + 16);

    // Sections follow one another in the file and in memory, and the image
    // sizes in the optional header agree with them.
    size_t raw = Get32(b, oh + 60);
    // raw starts as the size of the headers, where the first section's data must begin. Adding
    // each raw size then predicts the next section's offset and, after the last, the file size.
    EXPECT_EQ(0u, raw % kModuleFileAlignment);
    EXPECT_GE(raw, l.sectionTable + 40 * sections);
    size_t rsrcHeader = 0;
    uint32_t imageEnd = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        const size_t s = l.sectionTable + 40 * i;
        EXPECT_EQ(raw, Get32(b, s + 20));
        EXPECT_EQ(0u, Get32(b, s + 16) % kModuleFileAlignment);
        EXPECT_GE(Get32(b, s + 16), Get32(b, s + 8));
        raw += Get32(b, s + 16);
        imageEnd = Get32(b, s + 12) + Get32(b, s + 8);
        // The name can be read as a C string because ".rsrc" and ".text" leave zeros in the 8-byte
        // field.
        if (std::string(reinterpret_cast<const char*>(&b[s])) == ".rsrc") rsrcHeader = s;
    }
    EXPECT_EQ(raw, b.size());
    EXPECT_EQ((imageEnd + kModuleSectionAlignment - 1) / kModuleSectionAlignment * kModuleSectionAlignment,
              Get32(b, oh + 56));
    ASSERT_EQ(l.resourceSectionHeader, rsrcHeader);
    ASSERT_EQ(rsrcRva, Get32(b, rsrcHeader + 12));
    ASSERT_EQ(l.resourceSection, Get32(b, rsrcHeader + 20));
    ASSERT_EQ(l.resourceDirectory, l.resourceSection);

    // Resource tree: version type, id 1, English (US).
    const size_t root = l.resourceDirectory;
    const uint32_t names = OnlyEntry(b, root, 16);
    // The high bit marks a subdirectory; the other 31 bits are an offset from the root directory,
    // not from the current one.
    ASSERT_EQ(0x80000000u, names & 0x80000000u);
    const uint32_t langs = OnlyEntry(b, root + (names & 0x7FFFFFFF), 1);
    ASSERT_EQ(0x80000000u, langs & 0x80000000u);
    const uint32_t entry = OnlyEntry(b, root + (langs & 0x7FFFFFFF), 0x0409);
    ASSERT_EQ(0u, entry & 0x80000000u);
    ASSERT_EQ(l.versionDataEntry, root + entry);

    const uint32_t dataRva = Get32(b, l.versionDataEntry);
    // Turns an address into a file offset: 0x2060 - 0x2000 + 0x400 = 0x460.
    ASSERT_EQ(l.versionBlock, dataRva - rsrcRva + l.resourceSection);
    ASSERT_EQ(l.versionBlockSize, Get32(b, l.versionDataEntry + 4));
    ASSERT_EQ(l.versionBlockSize, Get16(b, l.versionBlock));
    ASSERT_LE(l.versionBlock + l.versionBlockSize, l.resourceSection + Get32(b, rsrcHeader + 8));

    EXPECT_EQ("VS_VERSION_INFO", WideAt(b, l.versionBlock + 6));
    EXPECT_EQ(52u, Get16(b, l.versionBlock + 2));
    EXPECT_EQ(0u, Get16(b, l.versionBlock + 4));
    ASSERT_EQ(l.fixedFileInfo, VersionValue(b, l.versionBlock));
    EXPECT_EQ(kFixedFileInfoSignature, Get32(b, l.fixedFileInfo));
    EXPECT_EQ(0x00010000u, Get32(b, l.fixedFileInfo + 4));
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, ModuleFlavour, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pe32Plus" : "Pe32"; });

// ms and ls are the expected halves of the version, each holding two parts with the first in the
// high word.
struct VersionCase {
    uint16_t v[4];
    uint32_t ms, ls;
    const char* text;
};

TEST(MakeModule, FixedInfoAndStringTableHoldTheVersion) {
    // 256 needs the second byte of its part, and 65535 fills a high word including its top bit, so
    // a mix-up of bytes or words would show.
    const VersionCase cases[] = {
        {{1, 1, 2, 0}, 0x00010001, 0x00020000, "1.1.2.0"},
        {{1, 2, 0, 0}, 0x00010002, 0x00000000, "1.2.0.0"},
        {{1, 256, 0, 0}, 0x00010100, 0x00000000, "1.256.0.0"},
        {{0, 0, 0, 0}, 0x00000000, 0x00000000, "0.0.0.0"},
        {{65535, 1, 65535, 2}, 0xFFFF0001, 0xFFFF0002, "65535.1.65535.2"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.text);
        MODULE_REQUEST request;
        for (int i = 0; i < 4; ++i) request.v[i] = c.v[i];
        ModuleLayout l;
        const Bytes b = MakeModule(request, &l);
        EXPECT_EQ(c.ms, Get32(b, l.fixedFileInfo + 8));
        EXPECT_EQ(c.ls, Get32(b, l.fixedFileInfo + 12));
        EXPECT_EQ(c.ms, Get32(b, l.fixedFileInfo + 16)) << "product version follows the file version";
        EXPECT_EQ(c.ls, Get32(b, l.fixedFileInfo + 20));

        const size_t strings = VersionChild(b, l.versionBlock, "StringFileInfo");
        // Has to stop the test, since a search from node 0 would read the DOS header as a version
        // node.
        ASSERT_NE(0u, strings);
        const size_t table = VersionChild(b, strings, "040904B0");
        ASSERT_NE(0u, table);
        const size_t fileVersion = VersionChild(b, table, "FileVersion");
        ASSERT_NE(0u, fileVersion);
        EXPECT_EQ(c.text, WideAt(b, VersionValue(b, fileVersion)));
        EXPECT_EQ(std::string(c.text).size() + 1, Get16(b, fileVersion + 2)) << "characters with the NUL";
        EXPECT_EQ(1u, Get16(b, fileVersion + 4)) << "a text value";

        const size_t vars = VersionChild(b, l.versionBlock, "VarFileInfo");
        ASSERT_NE(0u, vars);
        const size_t translation = VersionChild(b, vars, "Translation");
        ASSERT_NE(0u, translation);
        EXPECT_EQ(4u, Get16(b, translation + 2));
        // The language is stored first and so ends up in the low half: 0x0409, then 0x04B0 above
        // it.
        EXPECT_EQ(0x04B00409u, Get32(b, VersionValue(b, translation)));
        // The block ends with the last child, nothing after it is counted.
        EXPECT_EQ(l.versionBlock + l.versionBlockSize, translation + Get16(b, translation));
    }
}

TEST(MakeModule, OwnProductVersionIsKeptApart) {
    MODULE_REQUEST request;
    request.ownProductVersion = true;
    const uint16_t pv[4] = {7, 0, 0, 9};
    for (int i = 0; i < 4; ++i) request.pv[i] = pv[i];
    ModuleLayout l;
    const Bytes b = MakeModule(request, &l);
    EXPECT_EQ(0x00010001u, Get32(b, l.fixedFileInfo + 8));
    EXPECT_EQ(0x00020000u, Get32(b, l.fixedFileInfo + 12));
    EXPECT_EQ(0x00070000u, Get32(b, l.fixedFileInfo + 16));
    EXPECT_EQ(0x00000009u, Get32(b, l.fixedFileInfo + 20));
}

// The first two flags are the request; resourceSection is the expected outcome.
struct NoVersionCase {
    const char* name;
    bool hasVersion, otherResourceOnly, resourceSection;
};

TEST(MakeModule, WithoutVersionThereIsNoVersionResource) {
    const NoVersionCase cases[] = {
        {"no resources", false, false, false},
        {"strings only", false, true, true},
        {"strings only wins over hasVersion", true, true, true},
    };
    for (const NoVersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        MODULE_REQUEST request;
        request.hasVersion = c.hasVersion;
        request.otherResourceOnly = c.otherResourceOnly;
        ModuleLayout l;
        const Bytes b = MakeModule(request, &l);
        EXPECT_EQ(0u, l.versionDataEntry);
        EXPECT_EQ(0u, l.versionBlock);
        EXPECT_EQ(0u, l.fixedFileInfo);
        // 96 is the PE32 offset of the directories, valid here because pe32plus keeps its default
        // of false.
        const size_t resourceDir = l.optionalHeader + 96 + 16;
        EXPECT_EQ(c.resourceSection ? 2u : 1u, Get16(b, l.peHeader + 6)) << "sections";
        if (!c.resourceSection) {
            EXPECT_EQ(0u, l.resourceSection);
            EXPECT_EQ(0u, Get32(b, resourceDir));
            EXPECT_EQ(0u, Get32(b, resourceDir + 4));
            continue;
        }
        ASSERT_NE(0u, l.resourceDirectory);
        // The data directory and the section header must name the same address, as the tree starts
        // at the section's first byte.
        EXPECT_EQ(Get32(b, l.resourceSectionHeader + 12), Get32(b, resourceDir));
        // Called for its checks alone: the only type present must be 6, the string table.
        OnlyEntry(b, l.resourceDirectory, 6);
    }
}

}  // namespace
