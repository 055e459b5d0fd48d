// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA of the host
// stand-in, on module files from the suite's PE writer, whole and damaged.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"
#include "pe_writer.h"
#include "../../src/rules/little_endian.h"

namespace {

typedef std::vector<unsigned char> Bytes;

uint32_t Get32(const Bytes &b, size_t at)
{
    return ReadLittle32(&b[at]);
}

void Put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

void Put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}

struct VERSION_READ {
    DWORD size;      // GetFileVersionInfoSizeA
    DWORD error;     // its last-error code
    bool copied;     // GetFileVersionInfoA succeeded
    bool found;      // VerQueryValueA("\") succeeded
    DWORD ms, ls;    // the file version it gave
};

// What the library's search does with a file: size, a global block, copy, query.
VERSION_READ ReadVersion(const char *path, DWORD copySize = 0)
{
    VERSION_READ r = {0, 0, false, false, 0, 0};
    DWORD handle = 99;
    SetLastError(1234);
    r.size = GetFileVersionInfoSizeA(path, &handle);
    r.error = GetLastError();
    EXPECT_EQ(handle, 0u);
    if (r.size == 0)
        return r;
    // A lying data size asks for more than there is: then, as in the
    // library, there is no block and no version.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, r.size);
    if (block == nullptr)
        return r;
    r.copied = GetFileVersionInfoA(path, 0, copySize ? copySize : r.size, block);
    void *value = nullptr;
    UINT length = 0;
    if (r.copied && VerQueryValueA(block, "\\", &value, &length)) {
        // The length is the block's wValueLength, whatever it says; the
        // structure itself lies inside the block.
        const unsigned char *start = (const unsigned char *)block;
        const unsigned char *at = (const unsigned char *)value;
        EXPECT_GE(at, start);
        EXPECT_LE(at + sizeof(VS_FIXEDFILEINFO), start + r.size) << "the value lies inside the block";
        const VS_FIXEDFILEINFO *info = (const VS_FIXEDFILEINFO *)value;
        r.found = true;
        r.ms = info->dwFileVersionMS;
        r.ls = info->dwFileVersionLS;
    }
    GlobalFree(block);
    return r;
}

class VersionTest : public HostRootTest {
protected:
    // Writes bytes as C:\windows\name; returns the Windows path.
    std::string Module(const std::string &name, const Bytes &bytes)
    {
        WriteFile("windows/" + name, std::string(bytes.begin(), bytes.end()));
        return "C:\\windows\\" + name;
    }

    Bytes Good(ModuleLayout *layout, bool pe32plus = false)
    {
        MODULE_REQUEST request;
        request.v[0] = 1;
        request.v[1] = 256;
        request.v[2] = 3;
        request.v[3] = 4;
        request.pe32plus = pe32plus;
        return MakeModule(request, layout);
    }
};

const DWORD kMS = 0x00010100, kLS = 0x00030004;

TEST_F(VersionTest, ReadsTheFixedFileInfo)
{
    for (bool plus : {false, true}) {
        ModuleLayout layout;
        std::string path = Module(plus ? "plus.dll" : "good.dll", Good(&layout, plus));
        VERSION_READ r = ReadVersion(path.c_str());
        // Twice the resource and 4: room Windows keeps for ANSI copies.
        EXPECT_EQ(r.size, layout.versionBlockSize * 2 + 4) << plus;
        EXPECT_EQ(r.error, (DWORD)ERROR_SUCCESS) << "as Wine";
        EXPECT_TRUE(r.found) << plus;
        EXPECT_EQ(r.ms, kMS);
        EXPECT_EQ(r.ls, kLS);
    }
}

TEST_F(VersionTest, AnswersOnlyTheRootQuery)
{
    ModuleLayout layout;
    std::string path = Module("good.dll", Good(&layout));
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    std::vector<unsigned char> block(size, 0xCC);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    // The resource as stored, then the mark Windows puts after it.
    EXPECT_EQ(memcmp(block.data() + layout.versionBlockSize, "FE2X", 4), 0);
    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ((unsigned char *)value - block.data(),
              (ptrdiff_t)(layout.fixedFileInfo - layout.versionBlock));
    EXPECT_TRUE(VerQueryValueA(block.data(), "", &value, &length));
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
}

TEST_F(VersionTest, FindsNoneWhereThereIsNone)
{
    MODULE_REQUEST none;
    none.hasVersion = false;
    MODULE_REQUEST other;
    other.otherResourceOnly = true;
    MakeDir("windows/folder.dll");
    struct CASE {
        const char *name;
        Bytes bytes;
        DWORD error;
    } cases[] = {
        {"none.dll", MakeModule(none), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"strings.dll", MakeModule(other), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"empty.dll", Bytes(), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"text.dll", Bytes{'h', 'e', 'l', 'l', 'o'}, ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Module(c.name, c.bytes);
        VERSION_READ r = ReadVersion(path.c_str());
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(ReadVersion("C:\\windows\\missing.dll").error, (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadVersion("C:\\windows\\nofolder\\x.dll").error, (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadVersion("C:\\windows\\folder.dll").error, (DWORD)ERROR_ACCESS_DENIED);
}

TEST_F(VersionTest, ReadsACutFileAsMappedWithZerosPastItsEnd)
{
    // As Wine maps a module: the headers must be in the file; past its end
    // the sections read as zeros. So a cut file reads as the whole file
    // with zeros for what was cut.
    for (bool plus : {false, true}) {
        ModuleLayout layout;
        Bytes good = Good(&layout, plus);
        const size_t headers = layout.sectionTable + 40 * 2;
        for (size_t length = 0; length < good.size(); length++) {
            std::string path = Module("cut.dll", Bytes(good.begin(), good.begin() + length));
            VERSION_READ cut = ReadVersion(path.c_str());
            if (length < headers) {
                EXPECT_EQ(cut.size, 0u) << "length " << length;
                continue;
            }
            Bytes padded(good.begin(), good.begin() + length);
            padded.resize(good.size(), 0);
            path = Module("padded.dll", padded);
            VERSION_READ whole = ReadVersion(path.c_str());
            EXPECT_EQ(cut.size, whole.size) << "length " << length;
            EXPECT_EQ(cut.found, whole.found) << "length " << length;
            EXPECT_EQ(cut.ms, whole.ms) << "length " << length;
            EXPECT_EQ(cut.ls, whole.ls) << "length " << length;
            if (length >= layout.versionBlock + layout.versionBlockSize) {
                EXPECT_EQ(cut.ms, kMS) << "length " << length;
                EXPECT_EQ(cut.ls, kLS) << "length " << length;
            }
        }
    }
}

TEST_F(VersionTest, StopsAtDirectoriesThatLoop)
{
    ModuleLayout layout;
    Bytes good = Good(&layout);
    const size_t root = layout.resourceDirectory;
    const size_t type = root + (Get32(good, root + 20) & 0x7FFFFFFF);
    const size_t name = root + (Get32(good, type + 20) & 0x7FFFFFFF);
    struct CASE {
        const char *what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"root entry to the root", root + 20, 0x80000000u},
        {"type entry to itself", type + 20, 0x80000000u | (uint32_t)(type - root)},
        {"type entry to the root", type + 20, 0x80000000u},
        {"name entry to itself", name + 20, 0x80000000u | (uint32_t)(name - root)},
        {"language entry to a directory", name + 20, 0x80000000u | (uint32_t)(name - root)},
        {"type entry to a leaf", root + 20, Get32(good, name + 20)},
        {"root holds 65535 entries", root + 12, 0xFFFF0000u},
        {"root holds no entry", root + 12, 0},
        {"directory beyond the section", root + 20, 0x80001000u},
        {"directory far beyond", type + 20, 0x800FFFF0u},
        {"data entry far beyond", name + 20, 0x7FFFFFF0u},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        Put32(bad, c.at, c.value);
        std::string path = Module("loop.dll", bad);
        VERSION_READ r = ReadVersion(path.c_str());
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.error, (DWORD)ERROR_RESOURCE_DATA_NOT_FOUND);
    }
}

TEST_F(VersionTest, ReadsLengthsThatLieAsWineDoes)
{
    // Wine's root query goes by the key alone: the value follows it, its
    // length is wValueLength whatever that says, and wLength only places the
    // "FE2X" mark (so wLength 0 puts it over wLength and wValueLength). The
    // stand-in answers the same wherever the structure lies inside the
    // block, and refuses where Wine would point past it.
    ModuleLayout layout;
    Bytes good = Good(&layout);
    const size_t entry = layout.versionDataEntry, block = layout.versionBlock;
    const size_t valueAt = layout.fixedFileInfo - layout.versionBlock;
    // A text root (wType 1) is given as its ANSI copy: a byte a UTF-16
    // unit, so the words 0x0100 0x0001 0x0004 0x0003 of the file version
    // read as the bytes '?' 01 04 03. (Wine gives U+0100 as 'A', a near
    // letter; the stand-in has no such table and gives '?'.)
    const DWORD kTextMS = 0x0304013F;
    struct CASE {
        const char *what;
        size_t at;
        int width;
        uint32_t value;
        bool hasSize; // the resource is found
        bool copied;  // and its bytes lie where the image maps something
        bool found;
        DWORD ms;     // the file version's high word pair, when found
    } cases[] = {
        {"data size beyond the file", entry + 4, 4, 0xFFFFFFF0u, false, false, false, 0},
        {"data size beyond the section", entry + 4, 4, 0x10000, true, false, false, 0},
        {"data address beyond the file", entry, 4, 0x00500000, true, false, false, 0},
        {"data address wraps", entry, 4, 0xFFFFFFF0u, true, false, false, 0},
        {"data size 0", entry + 4, 4, 0, true, true, false, 0},
        {"data size 6", entry + 4, 4, 6, true, true, false, 0},
        {"block length 0", block, 2, 0, true, true, true, kMS},
        {"block length short of its value", block, 2, (uint32_t)valueAt + 51, true, true, true, kMS},
        {"block length beyond the data", block, 2, 0xFFFF, true, true, true, kMS},
        {"value length 0", block + 2, 2, 0, true, true, true, kMS},
        {"value length short of the structure", block + 2, 2, 8, true, true, true, kMS},
        {"value length beyond the block", block + 2, 2, 0xFFFF, true, true, true, kMS},
        {"text value", block + 4, 2, 1, true, true, true, kTextMS},
        // The key runs on through the zeros past the copy.
        {"key without its NUL", block + 6, 4, 0x00580058, true, true, true, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (c.width == 2)
            Put16(bad, c.at, c.value);
        else
            Put32(bad, c.at, c.value);
        if (strcmp(c.what, "key without its NUL") == 0) {
            for (size_t at = block + 6; at < layout.versionBlock + layout.versionBlockSize; at += 2)
                Put16(bad, at, 'X');
        }
        std::string path = Module("lie.dll", bad);
        VERSION_READ r = ReadVersion(path.c_str());
        EXPECT_EQ(r.size != 0, c.hasSize);
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.found, c.found);
        if (r.found) {
            EXPECT_EQ(r.ms, c.ms);
        }
    }
}

TEST_F(VersionTest, WalksTheTreeAsWineDoes)
{
    // Types and ids are found by a binary search, so a directory out of
    // order can hide them; a language is taken in the order neutral, 0409,
    // 0009, else the directory's first.
    const uint16_t v1[4] = {1, 0, 0, 0}, v2[4] = {2, 0, 0, 0}, v3[4] = {3, 0, 0, 0};
    struct CASE {
        const char *what;
        std::vector<ResourceEntry> entries;
        DWORD ms; // 0: none found
    } cases[] = {
        {"ids 1 then 2", {{16, 1, 0x409, VersionResource(v1)}, {16, 2, 0x409, VersionResource(v2)}}, 0x00010000},
        {"ids 2 then 1", {{16, 2, 0x409, VersionResource(v2)}, {16, 1, 0x409, VersionResource(v1)}}, 0},
        {"id 2 only", {{16, 2, 0x409, VersionResource(v2)}}, 0},
        {"types 16 then 6", {{16, 1, 0x409, VersionResource(v1)}, {6, 1, 0x409, Bytes(34, 0)}}, 0x00010000},
        {"languages 0407, 0409", {{16, 1, 0x407, VersionResource(v2)}, {16, 1, 0x409, VersionResource(v1)}},
         0x00010000},
        {"languages 0409, 0000 (out of order)",
         {{16, 1, 0x409, VersionResource(v1)}, {16, 1, 0x000, VersionResource(v3)}}, 0x00010000},
        {"languages 0000, 0409", {{16, 1, 0x000, VersionResource(v3)}, {16, 1, 0x409, VersionResource(v1)}},
         0x00030000},
        {"languages 0007, 0009", {{16, 1, 0x007, VersionResource(v2)}, {16, 1, 0x009, VersionResource(v3)}},
         0x00030000},
        {"languages 0009, 0409", {{16, 1, 0x009, VersionResource(v3)}, {16, 1, 0x409, VersionResource(v1)}},
         0x00010000},
        {"languages 0407, 040C", {{16, 1, 0x407, VersionResource(v2)}, {16, 1, 0x40C, VersionResource(v3)}},
         0x00020000},
        {"languages 040C, 0407", {{16, 1, 0x40C, VersionResource(v3)}, {16, 1, 0x407, VersionResource(v2)}},
         0x00030000},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Module("tree.dll", MakeModuleWithResources(c.entries, false, nullptr));
        VERSION_READ r = ReadVersion(path.c_str());
        EXPECT_EQ(r.found, c.ms != 0);
        EXPECT_EQ(r.ms, c.ms);
    }
}

TEST_F(VersionTest, QueriesOnlyWhatWasCopied)
{
    ModuleLayout layout;
    std::string path = Module("good.dll", Good(&layout));
    const DWORD valueEnd = (DWORD)(layout.fixedFileInfo - layout.versionBlock + sizeof(VS_FIXEDFILEINFO));
    EXPECT_FALSE(ReadVersion(path.c_str(), valueEnd - 1).found);
    VERSION_READ whole = ReadVersion(path.c_str(), valueEnd);
    EXPECT_TRUE(whole.found);
    EXPECT_EQ(whole.ms, kMS);

    // A global block is bounded by its size too, however it was filled.
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    std::vector<unsigned char> full(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, full.data()));
    HGLOBAL small = GlobalAlloc(GMEM_FIXED, valueEnd - 4);
    ASSERT_NE(small, nullptr);
    memcpy(small, full.data(), valueEnd - 4);
    void *value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(small, "\\", &value, &length));
    GlobalFree(small);
}

TEST_F(VersionTest, SurvivesEveryDamagedByte)
{
    ModuleLayout layout;
    Bytes good = Good(&layout);
    const size_t end = layout.versionBlock + layout.versionBlockSize;
    for (size_t at = 0; at < end; at++) {
        for (unsigned char value : {0x00, 0x80, 0xFF}) {
            if (good[at] == value)
                continue;
            Bytes bad = good;
            bad[at] = value;
            std::string path = Module("damaged.dll", bad);
            VERSION_READ r = ReadVersion(path.c_str()); // checks the value's bounds
            bool movesTheData = at >= layout.versionDataEntry && at < layout.versionDataEntry + 4;
            if (r.found && at < layout.versionBlock && !movesTheData) {
                // Damage to the headers may hide the version, never change
                // it; only the data entry's address moves what is read (to
                // wherever it points in the image, as on Wine).
                EXPECT_EQ(r.ms, kMS) << "byte " << at;
            }
        }
    }
    EXPECT_EQ(HostOutstandingGlobalBlocks(), 0);
}

TEST_F(VersionTest, FailsOnDemand)
{
    ModuleLayout layout;
    std::string path = Module("good.dll", Good(&layout));
    ASSERT_EQ(HostSetFault("GetFileVersionInfoSizeA", FAULT_FAIL), 1);
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), NULL), 0u);
    HostResetFaults();
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    std::vector<unsigned char> block(size);
    ASSERT_EQ(HostSetFault("GetFileVersionInfoA", FAULT_FAIL), 1);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    HostResetFaults();
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    ASSERT_EQ(HostSetFault("VerQueryValueA", FAULT_FAIL), 1);
    void *value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &value, &length));
    HostResetFaults();
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
}

} // namespace
