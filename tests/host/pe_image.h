// A small PE image writer for the stand-in's own tests: a DLL image (PE32 or
// PE32+) with one .rsrc section that holds one resource, by default a
// VS_VERSIONINFO with a chosen file version. PE_IMAGE records where each
// structure lies, so tests can damage it on purpose.
#ifndef QUVDB_TESTS_HOST_PE_IMAGE_H
#define QUVDB_TESTS_HOST_PE_IMAGE_H

#include <stdint.h>
#include <string.h>

#include <vector>

// Builds a minimal DLL file in memory from a few chosen values. MakePeImage first assembles the
// resource section in a buffer of its own, because its length decides the file size, then fills a
// zeroed image by offset and copies the section in behind the headers. Fields not written stay
// zero. The returned offsets index the same byte vector, so a caller can patch one structure and
// leave the rest intact.
struct PE_IMAGE_SPEC {
    bool pe32Plus = false;
    // When false, the file is just the 512 bytes of headers, with no section and an empty resource
    // entry.
    bool withResource = true;
    // Changes the type id in the directory; the data stays a version block whatever the type.
    uint16_t resourceType = 16; // RT_VERSION
    uint16_t resourceId = 1;
    uint16_t language = 0x0409;
    // Each half holds two 16-bit numbers, high one first: 0x00010001 and 0x00020000 make 1.1.2.0.
    uint32_t fileVersionMS = 0x00010001;
    uint32_t fileVersionLS = 0x00020000;
    uint32_t signature = 0xFEEF04BD;
};

// The numbers are file offsets into bytes, except versionLength, which is a size. Without a
// resource, resourceRoot and the fields after it stay 0, which must not be taken for a position.
struct PE_IMAGE {
    std::vector<unsigned char> bytes;
    size_t peHeader = 0;        // "PE\0\0"
    size_t optionalHeader = 0;  // Magic
    size_t resourceDirectory = 0; // DataDirectory[2]
    size_t sectionTable = 0;
    size_t resourceRoot = 0;    // file offset of the resource section
    size_t typeDirectory = 0, nameDirectory = 0, dataEntry = 0;
    size_t versionBlock = 0;    // VS_VERSIONINFO
    size_t versionLength = 0;
    size_t fixedInfo = 0;       // VS_FIXEDFILEINFO
};

namespace pe_image_detail {
// Writes low byte first whatever the host's byte order: 0x20B becomes 0B 02. The vector must
// already reach past at + 1, as nothing here grows it.
inline void Put16(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    b[at] = (unsigned char)(v & 0xFF);
    b[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}
inline void Put32(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
} // namespace pe_image_detail

inline PE_IMAGE MakePeImage(const PE_IMAGE_SPEC &spec)
{
    using pe_image_detail::Put16;
    using pe_image_detail::Put32;
    // The section lies at 0x200 in the file but at 0x1000 in memory, so file offset = RVA - 0x1000
    // + 0x200.
    const uint32_t kFileAlign = 0x200, kSectionRva = 0x1000;
    PE_IMAGE image;
    std::vector<unsigned char> &b = image.bytes;

    // The resource section: three directory levels, a data entry, the data.
    std::vector<unsigned char> rsrc(0x58, 0);
    // Each directory is a 16-byte header, whose last word counts the id entries, and one 8-byte
    // entry. The three levels thus start at 0, 0x18 and 0x30, and the 16-byte data entry at 0x48.
    Put16(rsrc, 0x0E, 1);                          // root: one id entry
    Put32(rsrc, 0x10, spec.resourceType);
    // The high bit marks a subdirectory; the rest is an offset from the start of the section.
    Put32(rsrc, 0x14, 0x80000000u | 0x18);
    Put16(rsrc, 0x18 + 0x0E, 1);                   // type directory
    Put32(rsrc, 0x28, spec.resourceId);
    Put32(rsrc, 0x2C, 0x80000000u | 0x30);
    Put16(rsrc, 0x30 + 0x0E, 1);                   // name directory
    Put32(rsrc, 0x40, spec.language);
    Put32(rsrc, 0x44, 0x48);                       // -> data entry
    static const char kKey[] = "VS_VERSION_INFO";
    const size_t keyBytes = sizeof(kKey) * 2;       // UTF-16 with its NUL
    // The value must start on a 4-byte boundary: 6 + 32 = 38 rounds up to 40, which makes the
    // block 92 bytes long.
    const size_t valueAt = (6 + keyBytes + 3) & ~(size_t)3;
    const size_t blockLength = valueAt + 52;
    std::vector<unsigned char> block(blockLength, 0);
    Put16(block, 0, (uint32_t)blockLength);
    Put16(block, 2, 52);
    Put16(block, 4, 0);
    for (size_t i = 0; i < sizeof(kKey); i++)
        Put16(block, 6 + 2 * i, (unsigned char)kKey[i]);
    const uint32_t fixed[13] = {spec.signature, 0x00010000, spec.fileVersionMS, spec.fileVersionLS,
                                spec.fileVersionMS, spec.fileVersionLS, 0x3F, 0, 0x00040004, 2, 0, 0, 0};
    for (int i = 0; i < 13; i++)
        Put32(block, valueAt + 4 * (size_t)i, fixed[i]);
    // Unlike the directory offsets, this is an RVA. 0x58 is where the block lands when it is
    // appended below.
    Put32(rsrc, 0x48, kSectionRva + 0x58);         // data entry: RVA, size
    Put32(rsrc, 0x4C, (uint32_t)blockLength);
    rsrc.insert(rsrc.end(), block.begin(), block.end());

    const bool plus = spec.pe32Plus;
    const size_t optionalSize = plus ? 240 : 224;
    image.peHeader = 0x80;
    image.optionalHeader = image.peHeader + 24;
    image.sectionTable = image.optionalHeader + optionalSize;
    const size_t headersEnd = kFileAlign;
    // 88 + 92 = 180 bytes round up to 512, so a file with a resource has 1024 bytes.
    const size_t rawSize = (rsrc.size() + kFileAlign - 1) & ~(size_t)(kFileAlign - 1);
    b.assign(headersEnd + (spec.withResource ? rawSize : 0), 0);

    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, (uint32_t)image.peHeader);
    memcpy(&b[image.peHeader], "PE\0\0", 4);
    const size_t fh = image.peHeader + 4;
    Put16(b, fh + 0, plus ? 0x8664 : 0x014C);
    Put16(b, fh + 2, spec.withResource ? 1 : 0);
    // Readers find the section table by this size, so it must agree with sectionTable above.
    Put16(b, fh + 16, (uint32_t)optionalSize);
    Put16(b, fh + 18, plus ? 0x2022 : 0x2102);

    const size_t oh = image.optionalHeader;
    Put16(b, oh + 0, plus ? 0x20B : 0x10B);
    b[oh + 2] = 2;                                  // linker version
    // PE32+ has an 8-byte ImageBase at 24; PE32 has a 4-byte one at 28, after a field that PE32+
    // lacks.
    if (plus) {
        Put32(b, oh + 24, 0x80000000u);              // ImageBase (low, high)
        Put32(b, oh + 28, 0x1);
    } else {
        Put32(b, oh + 28, 0x10000000u);
    }
    Put32(b, oh + 32, kSectionRva);                 // SectionAlignment
    Put32(b, oh + 36, kFileAlign);                  // FileAlignment
    Put16(b, oh + 40, 4);                           // OS version 4.0
    Put16(b, oh + 48, 4);                           // subsystem version 4.0
    Put32(b, oh + 56, kSectionRva * 2);             // SizeOfImage
    Put32(b, oh + 60, (uint32_t)headersEnd);        // SizeOfHeaders
    Put16(b, oh + 68, 2);                           // GUI subsystem
    const size_t sizes = oh + 72;                    // stack and heap sizes
    // These four fields have pointer width, which moves all that follows: the directory count sits
    // at 72 + 32 + 4 = 108 or 72 + 16 + 4 = 92.
    const size_t sizeField = plus ? 8 : 4;
    Put32(b, sizes + 0 * sizeField, 0x100000);
    Put32(b, sizes + 1 * sizeField, 0x1000);
    Put32(b, sizes + 2 * sizeField, 0x100000);
    Put32(b, sizes + 3 * sizeField, 0x1000);
    const size_t countAt = plus ? oh + 108 : oh + 92;
    Put32(b, countAt, 16);
    image.resourceDirectory = countAt + 4 + 2 * 8;
    if (spec.withResource) {
        Put32(b, image.resourceDirectory, kSectionRva);
        Put32(b, image.resourceDirectory + 4, (uint32_t)rsrc.size());
        const size_t st = image.sectionTable;
        memcpy(&b[st], ".rsrc\0\0\0", 8);
        // The true length, 180, while the raw size below is the padded 512.
        Put32(b, st + 8, (uint32_t)rsrc.size());     // VirtualSize
        Put32(b, st + 12, kSectionRva);
        Put32(b, st + 16, (uint32_t)rawSize);
        Put32(b, st + 20, (uint32_t)headersEnd);
        Put32(b, st + 36, 0x40000040u);              // initialised data, readable
        memcpy(&b[headersEnd], rsrc.data(), rsrc.size());
        image.resourceRoot = headersEnd;
        image.typeDirectory = headersEnd + 0x18;
        image.nameDirectory = headersEnd + 0x30;
        image.dataEntry = headersEnd + 0x48;
        image.versionBlock = headersEnd + 0x58;
        image.versionLength = blockLength;
        image.fixedInfo = image.versionBlock + valueAt;
    }
    return image;
}

#endif
