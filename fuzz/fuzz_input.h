// What the fuzz targets that build calls from their input share: a reader
// that hands out the input's bytes as choices, numbers and texts (zeros once
// it runs out), and caller buffers framed by guard bytes.
#pragma once

#include <windows.h>
#include "fuzz_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FuzzInput {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    FuzzInput(const uint8_t *d, size_t s) : data(d), size(s) {}

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Number(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // A text of up to longest bytes, its length taken from the input.
    std::string Text(size_t longest)
    {
        size_t length = longest < 256 ? Byte() % (longest + 1) : Number(2) % (longest + 1);
        length = std::min(length, size - at);
        std::string text(reinterpret_cast<const char *>(data + at), length);
        at += length;
        return text;
    }
    // Whatever is left.
    std::vector<uint8_t> Rest()
    {
        std::vector<uint8_t> rest(data + at, data + size);
        at = size;
        return rest;
    }
};

// A caller's buffer of exactly capacity bytes, with marker bytes before and
// after it and in it, so that every write shows: outside the buffer (which
// is never allowed) and inside it (which the rules of a call may allow).
struct GuardedBuffer {
    enum : uint8_t { kMarker = 0xA5 };
    static const size_t kGuard = 16;
    std::vector<uint8_t> bytes;
    size_t capacity;

    explicit GuardedBuffer(size_t n) : bytes(n + 2 * kGuard, kMarker), capacity(n) {}
    char *Data() { return reinterpret_cast<char *>(bytes.data() + kGuard); }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kMarker || bytes[kGuard + capacity + i] != kMarker)
                return false;
        return true;
    }
    // No byte of the buffer from offset from on was written.
    bool UntouchedFrom(size_t from) const
    {
        for (size_t i = from; i < capacity; ++i)
            if (bytes[kGuard + i] != kMarker)
                return false;
        return true;
    }
};

// A LONG that a call may write, between two guards.
struct GuardedLong {
    static const LONG kGuard = 0x5A5A5A5A;
    LONG cells[3];

    explicit GuardedLong(LONG value) : cells{kGuard, value, kGuard} {}
    LONG *Pointer() { return &cells[1]; }
    LONG Value() const { return cells[1]; }
    bool GuardsIntact() const { return cells[0] == kGuard && cells[2] == kGuard; }
};
