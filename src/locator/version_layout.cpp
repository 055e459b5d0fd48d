// The platform's version functions map a copy as an image and follow its
// resource directory where it points: a directory entry, a data entry or a
// data range that lies outside the image ends the calling process. So the
// way to the version resource is walked here first, with bounded reads of
// the file, as the platform's resource search takes it:
//  - an RVA is read where the image maps it: the headers at 0, each section
//    at its RVA over its virtual size (its raw size when that is 0) rounded
//    up to the section alignment, the first section that holds it winning;
//    the section's raw data, rounded up to the file alignment, at its start
//    and zeros after it;
//  - the type (16) and the id (1) by a binary search of the directory's id
//    entries (an id is an entry's first 16 bits), the language by the
//    preferred ones in turn (neutral, the user's, its primary language),
//    else the directory's first entry;
//  - only the entries on that way are read, none beside it.
// Three levels and no more: a directory that points back at itself is read
// again at most once per level, so no layout loops.
// A way that leaves the image is unsound. A cut file is mapped with zeros
// past its end, and read so here. A way that ends inside, with no
// version resource found or headers the platform would refuse, is left to
// the platform, whose answer for it stays what it was.
#include "version_layout.h"
#include "../rules/little_endian.h"

namespace {

// How a read of the file ended.
enum LAYOUT_READ { READ_DONE, READ_OUTSIDE, READ_FAILED };

const DWORD kSectionEntry = 40;
const DWORD kSectionsPerRead = 16;
// The file is read a window at a time: the headers, and the directories on
// the way, each take one read of the file as a rule, however many small
// reads the walk makes.
const DWORD kWindow = 1536;
const DWORD kWindowAlignment = 256;

typedef struct LAYOUT_FILE {
    HANDLE File;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    DWORD SizeOfHeaders;
    ULONGLONG SectionTable; // file offset of the section table
    DWORD SectionCount;
    DWORD ResourceRva;
    // The first sections' entries, read once: every RVA is looked up in them.
    BYTE FirstSections[kSectionEntry * kSectionsPerRead];
    // The bytes of the file last read: WindowLength of them from WindowStart
    // (fewer than kWindow when the file ends there).
    BYTE Window[kWindow];
    ULONGLONG WindowStart;
    DWORD WindowLength;
} LAYOUT_FILE;

// Where one RVA lies in the mapped image: its span of RVAs, and the file
// bytes at its start (zeros after them).
typedef struct MAPPED_SPAN {
    ULONGLONG Start;
    ULONGLONG End;
    ULONGLONG FileOffset;
    ULONGLONG FileLength;
} MAPPED_SPAN;

ULONGLONG AlignUp(ULONGLONG n, DWORD to)
{
    return to != 0 ? (n + to - 1) / to * to : n;
}

// Reads the window that starts at start.
LAYOUT_READ ReadWindow(LAYOUT_FILE *file, ULONGLONG start)
{
    OVERLAPPED at;
    for (DWORD i = 0; i < sizeof(at); ++i)
        reinterpret_cast<BYTE *>(&at)[i] = 0;
    at.Offset = static_cast<DWORD>(start);
    at.OffsetHigh = static_cast<DWORD>(start >> 32);
    DWORD got = 0;
    file->WindowStart = start;
    file->WindowLength = 0;
    if (!ReadFile(file->File, file->Window, kWindow, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? READ_DONE : READ_FAILED;
    file->WindowLength = got <= kWindow ? got : 0;
    return READ_DONE;
}

// Reads length bytes (kWindow - kWindowAlignment at most: the section
// table's reads are the longest) at offset, *got
// of them before the file's end; READ_OUTSIDE when the file ends before all
// of them.
LAYOUT_READ ReadAt(LAYOUT_FILE *file, ULONGLONG offset, void *out, DWORD length, DWORD *got)
{
    *got = 0;
    BOOL inside = offset >= file->WindowStart && offset + length <= file->WindowStart + kWindow;
    if (!inside) {
        LAYOUT_READ read = ReadWindow(file, offset / kWindowAlignment * kWindowAlignment);
        if (read != READ_DONE)
            return read;
    }
    ULONGLONG at = offset - file->WindowStart;
    if (at < file->WindowLength)
        *got = file->WindowLength - at < length ? static_cast<DWORD>(file->WindowLength - at) : length;
    BYTE *bytes = static_cast<BYTE *>(out);
    for (DWORD i = 0; i < *got; ++i)
        bytes[i] = file->Window[at + i];
    return *got == length ? READ_DONE : READ_OUTSIDE;
}

LAYOUT_READ ReadAt(LAYOUT_FILE *file, ULONGLONG offset, void *out, DWORD length)
{
    DWORD got = 0;
    return ReadAt(file, offset, out, length, &got);
}

// The span of the first section that holds rva, else of the headers.
LAYOUT_READ SpanAt(LAYOUT_FILE *file, ULONGLONG rva, MAPPED_SPAN *span)
{
    BYTE more[kSectionEntry * kSectionsPerRead];
    for (DWORD first = 0; first < file->SectionCount; first += kSectionsPerRead) {
        DWORD count = file->SectionCount - first < kSectionsPerRead ? file->SectionCount - first
                                                                    : kSectionsPerRead;
        const BYTE *table = file->FirstSections;
        if (first > 0) {
            LAYOUT_READ read = ReadAt(file, file->SectionTable + ULONGLONG(first) * kSectionEntry, more,
                                      count * kSectionEntry);
            if (read != READ_DONE)
                return read;
            table = more;
        }
        for (DWORD i = 0; i < count; ++i) {
            const BYTE *section = table + i * kSectionEntry;
            DWORD virtualSize = ReadLittle32(section + 8);
            DWORD address = ReadLittle32(section + 12);
            DWORD rawSize = ReadLittle32(section + 16);
            DWORD rawPointer = ReadLittle32(section + 20);
            ULONGLONG size = AlignUp(virtualSize != 0 ? virtualSize : rawSize, file->SectionAlignment);
            if (rva < address || rva >= address + size)
                continue;
            span->Start = address;
            span->End = address + size;
            span->FileOffset = rawPointer;
            span->FileLength = rawPointer != 0 ? AlignUp(rawSize, file->FileAlignment) : 0;
            if (span->FileLength > size)
                span->FileLength = size;
            return READ_DONE;
        }
    }
    ULONGLONG headers = AlignUp(file->SizeOfHeaders != 0 ? file->SizeOfHeaders : 1, file->SectionAlignment);
    if (rva >= headers)
        return READ_OUTSIDE;
    span->Start = 0;
    span->End = headers;
    span->FileOffset = 0;
    span->FileLength = file->SizeOfHeaders;
    return READ_DONE;
}

// Reads length bytes at rva of the image, across adjoining spans; with out
// NULL only looks that the image maps them. Bytes of a span past the end of
// a cut file read as zeros, as the platform maps them.
LAYOUT_READ ReadImage(LAYOUT_FILE *file, ULONGLONG rva, ULONGLONG length, BYTE *out)
{
    while (length > 0) {
        MAPPED_SPAN span;
        LAYOUT_READ read = SpanAt(file, rva, &span);
        if (read != READ_DONE)
            return read;
        ULONGLONG at = rva - span.Start;
        ULONGLONG chunk = span.End - rva < length ? span.End - rva : length;
        if (out != NULL) {
            ULONGLONG fromFile = 0;
            if (at < span.FileLength)
                fromFile = span.FileLength - at < chunk ? span.FileLength - at : chunk;
            DWORD got = 0;
            if (fromFile > 0) {
                read = ReadAt(file, span.FileOffset + at, out, static_cast<DWORD>(fromFile), &got);
                if (read == READ_FAILED)
                    return read;
            }
            for (ULONGLONG i = got; i < chunk; ++i)
                out[i] = 0;
            out += chunk;
        }
        rva += chunk;
        length -= chunk;
    }
    return READ_DONE;
}

LAYOUT_READ ReadResource(LAYOUT_FILE *file, DWORD offset, DWORD length, BYTE *out)
{
    return ReadImage(file, ULONGLONG(file->ResourceRva) + offset, length, out);
}

// The OffsetToData of the id entry wanted in the directory at offset, by a
// binary search of its id entries; *found FALSE when it has none such.
LAYOUT_READ SearchEntry(LAYOUT_FILE *file, DWORD directory, DWORD wanted, BOOL *found, DWORD *target)
{
    *found = FALSE;
    BYTE header[16];
    LAYOUT_READ read = ReadResource(file, directory, sizeof(header), header);
    if (read != READ_DONE)
        return read;
    LONG low = static_cast<LONG>(ReadLittle16(header + 12));
    LONG high = low + static_cast<LONG>(ReadLittle16(header + 14)) - 1;
    while (low <= high) {
        LONG middle = (low + high) / 2;
        BYTE entry[8];
        read = ReadResource(file, directory + 16 + 8 * static_cast<DWORD>(middle), sizeof(entry), entry);
        if (read != READ_DONE)
            return read;
        // An id entry's id is its first 16 bits; the 16 after them are not
        // looked at (a damaged entry sets them as it likes).
        DWORD id = ReadLittle16(entry);
        if (id == wanted) {
            *found = TRUE;
            *target = ReadLittle32(entry + 4);
            return READ_DONE;
        }
        if (id > wanted)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return READ_DONE;
}

LAYOUT_READ FindLanguage(LAYOUT_FILE *file, DWORD directory, BOOL *found, DWORD *target)
{
    DWORD user = GetUserDefaultLangID();
    const DWORD preferred[] = {0x0000, user, user & 0x03FF};
    for (DWORD i = 0; i < sizeof(preferred) / sizeof(preferred[0]); ++i) {
        LAYOUT_READ read = SearchEntry(file, directory, preferred[i], found, target);
        if (read != READ_DONE || *found)
            return read;
    }
    BYTE header[16];
    LAYOUT_READ read = ReadResource(file, directory, sizeof(header), header);
    if (read != READ_DONE || ReadLittle16(header + 12) + ReadLittle16(header + 14) == 0)
        return read;
    BYTE entry[8];
    read = ReadResource(file, directory + 16, sizeof(entry), entry);
    if (read == READ_DONE) {
        *found = TRUE;
        *target = ReadLittle32(entry + 4);
    }
    return read;
}

// The headers the platform's search starts from: READ_OUTSIDE when the
// file is no image it would search (the walk is then left to it).
LAYOUT_READ ReadHeaders(LAYOUT_FILE *file)
{
    BYTE dos[64];
    LAYOUT_READ read = ReadAt(file, 0, dos, sizeof(dos));
    if (read != READ_DONE)
        return read;
    if (dos[0] != 'M' || dos[1] != 'Z')
        return READ_OUTSIDE;
    ULONGLONG peAt = ReadLittle32(dos + 0x3C);
    BYTE fileHeader[24];
    read = ReadAt(file, peAt, fileHeader, sizeof(fileHeader));
    if (read != READ_DONE)
        return read;
    if (fileHeader[0] != 'P' || fileHeader[1] != 'E')
        return READ_OUTSIDE;
    DWORD optionalSize = ReadLittle16(fileHeader + 20);
    BYTE optional[240];
    DWORD optionalRead = optionalSize < sizeof(optional) ? optionalSize : sizeof(optional);
    if (optionalSize < 2)
        return READ_OUTSIDE;
    read = ReadAt(file, peAt + 24, optional, optionalRead);
    if (read != READ_DONE)
        return read;
    DWORD countAt, directoriesAt;
    if (ReadLittle16(optional) == 0x10B) {
        countAt = 92;
        directoriesAt = 96;
    } else if (ReadLittle16(optional) == 0x20B) {
        countAt = 108;
        directoriesAt = 112;
    } else {
        return READ_OUTSIDE;
    }
    if (optionalSize < directoriesAt + 3 * 8 || ReadLittle32(optional + countAt) <= 2)
        return READ_OUTSIDE;
    file->SectionAlignment = ReadLittle32(optional + 32);
    file->FileAlignment = ReadLittle32(optional + 36);
    file->SizeOfHeaders = ReadLittle32(optional + 60);
    file->ResourceRva = ReadLittle32(optional + directoriesAt + 16);
    DWORD resourceSize = ReadLittle32(optional + directoriesAt + 20);
    DWORD sa = file->SectionAlignment, fa = file->FileAlignment;
    if (file->ResourceRva == 0 || resourceSize < 16 || sa == 0 || (sa & (sa - 1)) != 0 || fa == 0 ||
        (fa & (fa - 1)) != 0)
        return READ_OUTSIDE;
    file->SectionCount = ReadLittle16(fileHeader + 6);
    file->SectionTable = peAt + 24 + optionalSize;
    // A table that the file does not hold whole: no image the platform maps.
    if (file->SectionCount == 0)
        return READ_OUTSIDE;
    BYTE last;
    read = ReadAt(file, file->SectionTable + ULONGLONG(file->SectionCount) * kSectionEntry - 1, &last, 1);
    if (read != READ_DONE)
        return read;
    DWORD first = file->SectionCount < kSectionsPerRead ? file->SectionCount : kSectionsPerRead;
    return ReadAt(file, file->SectionTable, file->FirstSections, first * kSectionEntry);
}

// FALSE when the way to the version resource leaves the image or the file,
// or the file cannot be read.
BOOL WalkToVersion(LAYOUT_FILE *file)
{
    LAYOUT_READ headers = ReadHeaders(file);
    if (headers != READ_DONE)
        return headers == READ_OUTSIDE;
    BOOL found = FALSE;
    DWORD type = 0, name = 0, language = 0;
    LAYOUT_READ read = SearchEntry(file, 0, 16, &found, &type);
    if (read != READ_DONE || !found || !(type & 0x80000000u))
        return read == READ_DONE;
    read = SearchEntry(file, type & 0x7FFFFFFFu, 1, &found, &name);
    if (read != READ_DONE || !found || !(name & 0x80000000u))
        return read == READ_DONE;
    read = FindLanguage(file, name & 0x7FFFFFFFu, &found, &language);
    if (read != READ_DONE || !found || (language & 0x80000000u))
        return read == READ_DONE;
    BYTE entry[16];
    read = ReadResource(file, language, sizeof(entry), entry);
    if (read != READ_DONE)
        return FALSE;
    return ReadImage(file, ReadLittle32(entry), ReadLittle32(entry + 4), NULL) == READ_DONE;
}

} // namespace

BOOL IsVersionLayoutSound(LPCSTR path)
{
    LAYOUT_FILE file;
    file.WindowStart = ~0ull; // nothing read yet
    file.WindowLength = 0;
    file.File = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file.File == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL sound = WalkToVersion(&file);
    CloseHandle(file.File);
    return sound;
}
