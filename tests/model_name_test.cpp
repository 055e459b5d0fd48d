// GetPrinterModelName over the caller's tagged records.
#include "support.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// A caller's data record of eight pointer-sized slots; tag 0 reads slot 2
// (a pointer to a pointer to the text), tag 1 reads slot 4 (a pointer to
// it). Every other slot leads to a decoy text of the same tag's form, so a
// read of the wrong slot shows as the wrong text.
struct DataRecord {
    void *slots[8];
};

struct Source {
    MODEL_SOURCE source;
    DataRecord data;
    const char *indirect;
    const char *decoyIndirect;
};

const char Decoy[] = "wrong slot";

void MakeSource(Source &s, BYTE tag, const char *text)
{
    memset(&s, 0, sizeof(s));
    s.source.Tag = tag;
    s.source.Data = &s.data;
    s.decoyIndirect = Decoy;
    for (void *&slot : s.data.slots)
        slot = tag == 0 ? static_cast<void *>(&s.decoyIndirect) : const_cast<char *>(Decoy);
    s.indirect = text;
    if (tag == 0)
        s.data.slots[2] = text ? &s.indirect : NULL;
    else
        s.data.slots[4] = const_cast<char *>(text);
}

const DWORD Untouched = 0xDEAD;

// The export takes no memory and opens nothing; the fixture checks that too.
class ModelName : public TreeTest {};

TEST_F(ModelName, CopiesAsStrncpyDoes)
{
    struct { UINT size; const char *expected; size_t compared; } cases[] = {
        {8, "ABC\0\0\0\0\0", 8}, // NUL-padded up to size
        {4, "ABC\0", 4},
        {3, "ABC", 3},           // no NUL when the text fills the buffer
        {2, "AB", 2},
        {0, "", 0},              // nothing written
    };
    for (BYTE tag : {0, 1}) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        for (const auto &c : cases) {
            SCOPED_TRACE("size " + std::to_string(c.size));
            Source s;
            MakeSource(s, tag, "ABC");
            char buffer[12];
            memset(buffer, '#', sizeof(buffer));
            LONG length = -7;
            SetLastError(Untouched);
            EXPECT_TRUE(GetPrinterModelName(&s.source, buffer, c.size, &length));
            EXPECT_EQ(GetLastError(), Untouched) << "a copy leaves the last-error code alone";
            EXPECT_EQ(length, 3) << "the length without NUL, also when cut";
            EXPECT_EQ(std::string(buffer, c.compared), std::string(c.expected, c.compared));
            EXPECT_EQ(std::string(buffer + c.size, sizeof(buffer) - c.size),
                      std::string(sizeof(buffer) - c.size, '#'))
                << "nothing past size bytes";
        }
    }
}

TEST_F(ModelName, SizeQuery)
{
    for (BYTE tag : {0, 1}) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        for (const char *text : {"ABC", ""}) {
            SCOPED_TRACE(std::string("text \"") + text + "\"");
            Source s;
            MakeSource(s, tag, text);
            LONG length = -7;
            SetLastError(Untouched);
            EXPECT_FALSE(GetPrinterModelName(&s.source, NULL, 10, &length));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            EXPECT_EQ(length, static_cast<LONG>(strlen(text) + 1));
        }
    }
}

TEST_F(ModelName, NullPointersInTheChain)
{
    struct { const char *what; BYTE tag; bool nullSource, nullData, nullText; DWORD error; } cases[] = {
        {"no source", 1, true, false, false, ERROR_INVALID_HANDLE},
        {"tag 0, no data record", 0, false, true, false, ERROR_INVALID_HANDLE},
        {"tag 1, no data record", 1, false, true, false, ERROR_INVALID_HANDLE},
        {"tag 0, third slot null", 0, false, false, true, ERROR_INVALID_HANDLE},
        {"tag 1, fifth slot null", 1, false, false, true, ERROR_INVALID_HANDLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Source s;
        MakeSource(s, c.tag, "ABC");
        if (c.nullData)
            s.source.Data = NULL;
        if (c.nullText)
            s.data.slots[c.tag == 0 ? 2 : 4] = NULL;
        char buffer[8] = "#######";
        LONG length = -7;
        SetLastError(Untouched);
        EXPECT_FALSE(GetPrinterModelName(c.nullSource ? NULL : &s.source, buffer, sizeof(buffer), &length));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(length, -7);
        EXPECT_STREQ(buffer, "#######");
    }

    // Tag 0 whose slot points to a null text pointer.
    Source s;
    MakeSource(s, 0, NULL);
    s.data.slots[2] = &s.indirect;
    LONG length = -7;
    SetLastError(Untouched);
    EXPECT_FALSE(GetPrinterModelName(&s.source, NULL, 0, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(length, -7);
}

TEST_F(ModelName, NullLengthWritesNothing)
{
    for (BYTE tag : {0, 1}) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        for (bool withBuffer : {true, false}) {
            SCOPED_TRACE(withBuffer ? "with a buffer" : "without a buffer");
            Source s;
            MakeSource(s, tag, "ABC");
            char buffer[8] = "#######";
            SetLastError(Untouched);
            EXPECT_FALSE(GetPrinterModelName(&s.source, withBuffer ? buffer : NULL, sizeof(buffer), NULL));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
            EXPECT_STREQ(buffer, "#######");
        }
    }
}

TEST_F(ModelName, UnknownTagSelectsNothing)
{
    for (BYTE tag : {2, 7, 255}) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        Source s;
        MakeSource(s, 1, "ABC");
        s.source.Tag = tag;
        s.source.Data = NULL; // not looked at
        char buffer[8] = "#######";
        LONG length = -7;
        SetLastError(Untouched);
        EXPECT_TRUE(GetPrinterModelName(&s.source, buffer, sizeof(buffer), &length));
        EXPECT_EQ(GetLastError(), Untouched);
        EXPECT_EQ(length, -7);
        EXPECT_STREQ(buffer, "#######");
    }
}

TEST_F(ModelName, OnlyTheTagByteIsRead)
{
    Source s;
    MakeSource(s, 1, "ABC");
    memset(s.source.Reserved, 0xFF, sizeof(s.source.Reserved));
    char buffer[8];
    LONG length = 0;
    EXPECT_TRUE(GetPrinterModelName(&s.source, buffer, sizeof(buffer), &length));
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(length, 3);
}

// The caller's layout at this program's width, stated in bytes: a caller
// built at either width reads and writes exactly these offsets.
struct WIDTH_LAYOUT {
    size_t pointer, sourceSize, dataOffset, tag0Offset, tag1Offset;
};
const WIDTH_LAYOUT Layouts[] = {
    {4, 8, 4, 8, 16},   // the 32-bit DLL
    {8, 16, 8, 16, 32}, // the x64 DLL
};

const WIDTH_LAYOUT *ThisWidth()
{
    for (const WIDTH_LAYOUT &layout : Layouts)
        if (layout.pointer == sizeof(void *))
            return &layout;
    return NULL;
}

TEST(ModelSourceLayout, HeaderMatchesThisWidth)
{
    const WIDTH_LAYOUT *layout = ThisWidth();
    ASSERT_NE(layout, nullptr) << "no layout for " << sizeof(void *) << "-byte pointers";
    EXPECT_EQ(sizeof(MODEL_SOURCE), layout->sourceSize);
    EXPECT_EQ(offsetof(MODEL_SOURCE, Tag), 0u);
    EXPECT_EQ(offsetof(MODEL_SOURCE, Data), layout->dataOffset);
    EXPECT_EQ(sizeof(PRINTERDB_RECORD), 556u) << "the record is the same at both widths";
}

// Records laid out byte by byte at the stated offsets, not through the
// header's structure: the library must read the pointer-sized slot at each.
TEST_F(ModelName, ReadsTheSlotsAtThisWidthsOffsets)
{
    const WIDTH_LAYOUT *layout = ThisWidth();
    ASSERT_NE(layout, nullptr);
    struct { const char *what; BYTE tag; size_t offset; } cases[] = {
        {"tag 0: third slot", 0, layout->tag0Offset},
        {"tag 1: fifth slot", 1, layout->tag1Offset},
    };
    const char *text = "Laser 4000";
    const char *decoy = Decoy;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every slot of the data record leads to the decoy but the one named.
        alignas(void *) unsigned char data[8 * 8];
        for (size_t at = 0; at + layout->pointer <= sizeof(data); at += layout->pointer) {
            const void *lead = c.tag == 0 ? static_cast<const void *>(&decoy) : static_cast<const void *>(decoy);
            memcpy(data + at, &lead, sizeof(lead));
        }
        const void *wanted = c.tag == 0 ? static_cast<const void *>(&text) : static_cast<const void *>(text);
        memcpy(data + c.offset, &wanted, sizeof(wanted));
        alignas(void *) unsigned char source[16];
        memset(source, 0xFF, sizeof(source)); // the bytes between Tag and Data are not read
        source[0] = c.tag;
        const void *dataAddress = data;
        memcpy(source + layout->dataOffset, &dataAddress, sizeof(dataAddress));

        char buffer[16];
        memset(buffer, '#', sizeof(buffer));
        LONG length = -7;
        SetLastError(Untouched);
        EXPECT_TRUE(GetPrinterModelName(reinterpret_cast<const MODEL_SOURCE *>(source), buffer,
                                        sizeof(buffer), &length));
        EXPECT_STREQ(buffer, text);
        EXPECT_EQ(length, 10);
        EXPECT_EQ(GetLastError(), Untouched);
    }
}

} // namespace
