// GetPrinterModelName over the caller's tagged records.
#include "support.h"

#include <cstring>
#include <string>

namespace {

// A caller's data record of eight 32-bit slots; tag 0 reads slot 2 (a
// pointer to a pointer to the text), tag 1 reads slot 4 (a pointer to it).
struct DataRecord {
    void *slots[8];
};

struct Source {
    MODEL_SOURCE source;
    DataRecord data;
    const char *indirect;
};

void MakeSource(Source &s, BYTE tag, const char *text)
{
    memset(&s, 0, sizeof(s));
    s.source.Tag = tag;
    s.source.Data = &s.data;
    for (void *&slot : s.data.slots)
        slot = reinterpret_cast<void *>(0x1); // a non-null value that must not be read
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

} // namespace
