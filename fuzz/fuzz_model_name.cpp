// Fuzzes GetPrinterModelName over arbitrary caller records. The export
// trusts the caller's pointers, so the records built here hold only what a
// caller may pass: each pointer is null or points at valid data, and every
// text ends with a NUL inside the input's bytes. Whatever the export must not
// read is poisoned for AddressSanitizer (the data record's other slots, all
// of it for a tag that selects nothing); what it must not write is framed by
// guard bytes.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"
#include "fuzz_input.h"

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const DWORD kUntouchedError = 0xDEADBEEF;
const LONG kUntouchedLength = 0x13572468;

// Tag 0 reads the third slot, tag 1 the fifth; six slots leave room after
// both, in 8-byte granules that the poisoning can split.
struct alignas(8) DataRecord {
    void *slots[6];
};

DataRecord Record;

void PoisonAllBut(size_t keep)
{
    char *base = reinterpret_cast<char *>(&Record);
    if (keep >= sizeof(Record)) {
        ASAN_POISON_MEMORY_REGION(base, sizeof(Record));
        return;
    }
    ASAN_POISON_MEMORY_REGION(base, keep);
    ASAN_POISON_MEMORY_REGION(base + keep + sizeof(void *), sizeof(Record) - keep - sizeof(void *));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t shape = in.Byte();
    const bool nullSource = shape & 1, nullData = shape & 2, nullSlot = shape & 4,
               nullCell = shape & 8, nullName = shape & 16, nullLength = shape & 32;
    MODEL_SOURCE source;
    source.Tag = in.Byte();
    for (BYTE &b : source.Reserved)
        b = in.Byte(); // never looked at
    const uint32_t textAt = in.Number(2);
    const uint8_t sizeChoice = in.Byte();
    const uint32_t bigSize = in.Number(4);
    const uint8_t smallSize = in.Byte();
    for (void *&slot : Record.slots)
        slot = reinterpret_cast<void *>(static_cast<uintptr_t>(in.Number(4)) | 1); // never read

    // The texts: the rest of the input and a NUL, in a block of exactly that
    // size, so that a read past the NUL leaves the block.
    std::vector<uint8_t> rest = in.Rest();
    std::vector<char> texts(rest.begin(), rest.end());
    texts.push_back('\0');
    const char *text = texts.data() + textAt % texts.size();
    const size_t textLength = strlen(text);

    const char *cell = nullCell ? NULL : text;
    const bool tagged = source.Tag == 0 || source.Tag == 1;
    const size_t slot = source.Tag == 0 ? 2 : 4;
    if (tagged)
        Record.slots[slot] = nullSlot ? NULL : (source.Tag == 0 ? static_cast<void *>(&cell) : const_cast<char *>(text));
    source.Data = nullData ? NULL : &Record;
    PoisonAllBut(tagged ? slot * sizeof(void *) : sizeof(Record));

    // The size: with a name buffer it is the buffer's size (the export
    // writes that many bytes); without one any value, negative ones too.
    UINT nameSize;
    switch (sizeChoice % 5) {
    case 0: nameSize = 0; break;
    case 1: nameSize = textLength; break;
    case 2: nameSize = textLength + 1; break;
    case 3: nameSize = textLength > 0 ? textLength - 1 : 0; break;
    default: nameSize = smallSize; break;
    }
    if (nullName)
        nameSize = bigSize;
    GuardedBuffer name(nullName ? 0 : nameSize);
    GuardedLong length(kUntouchedLength);

    SetLastError(kUntouchedError);
    BOOL ok = GetPrinterModelName(nullSource ? NULL : &source, nullName ? NULL : name.Data(), nameSize,
                                  nullLength ? NULL : length.Pointer());
    DWORD error = GetLastError();
    ASAN_UNPOISON_MEMORY_REGION(&Record, sizeof(Record));

    Check(name.GuardsIntact() && length.GuardsIntact(), "no write outside the caller's buffers");
    const bool noText = nullData || nullSlot || (source.Tag == 0 && nullCell);
    const bool nothingWritten = name.UntouchedFrom(0) && length.Value() == kUntouchedLength;
    if (nullSource || (tagged && noText)) {
        Check(!ok && error == ERROR_INVALID_HANDLE && nothingWritten, "no record: invalid handle");
    } else if (!tagged) {
        Check(ok && error == kUntouchedError && nothingWritten, "another tag selects nothing");
    } else if (nullLength) {
        Check(!ok && error == ERROR_INVALID_ADDRESS && nothingWritten, "no length: invalid address");
    } else if (nullName) {
        Check(!ok && error == ERROR_NOT_ENOUGH_MEMORY &&
                  length.Value() == static_cast<LONG>(textLength + 1),
              "size query: the length with its NUL");
    } else {
        Check(ok && error == kUntouchedError && length.Value() == static_cast<LONG>(textLength),
              "copy: the text's length, the error left alone");
        std::vector<char> expected(nameSize + 1, '\0');
        strncpy(expected.data(), text, nameSize);
        Check(memcmp(name.Data(), expected.data(), nameSize) == 0, "copied as strncpy copies");
    }
    Check(HostOutstandingGlobalBlocks() == 0 && HostOpenSearchHandles() == 0, "no block or search left");
    return 0;
}
