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

namespace {

typedef std::vector<unsigned char> Bytes;

uint32_t Get32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) |
           ((uint32_t)b[at + 3] << 24);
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
    bool found;      // VerQueryValueA("\") succeeded
    DWORD ms, ls;    // the file version it gave
};

// What the library's search does with a file: size, a global block, copy, query.
VERSION_READ ReadVersion(const char *path, DWORD copySize = 0)
{
    VERSION_READ r = {0, 0, false, 0, 0};
    DWORD handle = 99;
    SetLastError(1234);
    r.size = GetFileVersionInfoSizeA(path, &handle);
    r.error = GetLastError();
    EXPECT_EQ(handle, 0u);
    if (r.size == 0)
        return r;
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, r.size);
    EXPECT_NE(block, nullptr);
    if (block == nullptr)
        return r;
    EXPECT_TRUE(GetFileVersionInfoA(path, 0, copySize ? copySize : r.size, block));
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block, "\\", &value, &length)) {
        const unsigned char *start = (const unsigned char *)block;
        const unsigned char *at = (const unsigned char *)value;
        EXPECT_GE(at, start);
        EXPECT_LE(at + length, start + r.size) << "the value lies inside the block";
        EXPECT_GE(length, sizeof(VS_FIXEDFILEINFO));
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
        ModuleSpec request;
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
    ModuleSpec none;
    none.hasVersion = false;
    ModuleSpec other;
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

TEST_F(VersionTest, GivesNoneOrTheRightOneForEveryTruncation)
{
    for (bool plus : {false, true}) {
        ModuleLayout layout;
        Bytes good = Good(&layout, plus);
        size_t complete = 0; // the shortest file that still reads right
        for (size_t length = 0; length < good.size(); length++) {
            std::string path = Module("cut.dll", Bytes(good.begin(), good.begin() + length));
            VERSION_READ r = ReadVersion(path.c_str());
            if (r.size == 0)
                continue;
            ASSERT_TRUE(r.found) << "length " << length;
            EXPECT_EQ(r.ms, kMS) << "length " << length;
            EXPECT_EQ(r.ls, kLS) << "length " << length;
            if (complete == 0)
                complete = length;
        }
        // Whatever the padding after it, the resource itself must be whole.
        EXPECT_EQ(complete, layout.versionBlock + layout.versionBlockSize) << plus;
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

TEST_F(VersionTest, RefusesLengthsThatLie)
{
    ModuleLayout layout;
    Bytes good = Good(&layout);
    const size_t entry = layout.versionDataEntry, block = layout.versionBlock;
    const size_t valueAt = layout.fixedFileInfo - layout.versionBlock;
    struct CASE {
        const char *what;
        size_t at;
        int width;
        uint32_t value;
        bool hasSize; // the resource is found; then the block itself is judged
        bool found;
    } cases[] = {
        {"data size beyond the file", entry + 4, 4, 0xFFFFFFF0u, false, false},
        {"data size beyond the section", entry + 4, 4, 0x10000, false, false},
        {"data address beyond the file", entry, 4, 0x00500000, false, false},
        {"data address wraps", entry, 4, 0xFFFFFFF0u, false, false},
        {"data size 0", entry + 4, 4, 0, true, false},
        {"data size 6", entry + 4, 4, 6, true, false},
        {"block length 0", block, 2, 0, true, false},
        {"block length short of its value", block, 2, (uint32_t)valueAt + 51, true, false},
        // The value still lies inside what was copied: it is read.
        {"block length beyond the data", block, 2, 0xFFFF, true, true},
        {"value length 0", block + 2, 2, 0, true, false},
        {"value length short of the structure", block + 2, 2, 8, true, false},
        {"value length beyond the block", block + 2, 2, 0xFFFF, true, false},
        {"text value", block + 4, 2, 1, true, false},
        {"key without its NUL", block + 6, 4, 0x00580058, true, false},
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
        EXPECT_EQ(r.found, c.found);
        if (r.found) {
            EXPECT_EQ(r.ms, kMS);
        }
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
            if (r.found && at < layout.versionBlock) {
                // damage to the headers may hide the version, never change it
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
