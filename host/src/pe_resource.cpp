/* Finds and reads the version resource (type 16, id 1) of a PE file, PE32
 * or PE32+, as the loader sees the file when it maps it as an image: the
 * headers at RVA 0, each section at its RVA over its virtual size rounded
 * up to the section alignment, its raw data (rounded up to the file
 * alignment, cut at the file's end) at the start and zeros after it. A
 * read that touches an RVA no header or section covers fails (Wine then
 * faults); nothing outside the file is read.
 *
 * The resource directory is walked as Wine walks it: a type and an id are
 * found by a binary search of the directory's id entries (a directory out
 * of order can hide them), a language by the preferred ones in turn
 * (neutral, the user's language, its primary language), else the
 * first entry. Three levels, no more, so a directory that points at itself
 * cannot loop. A file that fails any check has no version resource. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "pe_resource.h"
#include "../../src/rules/little_endian.h"

typedef struct PE_IMAGE {
    int fd;
    uint64_t fileSize;
    uint32_t sizeOfHeaders;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    const unsigned char *sections; /* the section table, 40 bytes an entry */
    uint32_t sectionCount;
    uint32_t resourceRva;
    uint32_t resourceSize;
} PE_IMAGE;

static uint64_t AlignUp(uint64_t n, uint32_t to)
{
    return to ? (n + to - 1) / to * to : n;
}

/* Reads length bytes at offset of the file; bytes past its end read as 0
 * when zeroPastEnd, else the read fails. */
static BOOL ReadFileBytes(const PE_IMAGE *pe, uint64_t offset, size_t length, void *out, BOOL zeroPastEnd)
{
    size_t inFile = 0;
    if (offset < pe->fileSize)
        inFile = pe->fileSize - offset < length ? (size_t)(pe->fileSize - offset) : length;
    if (inFile < length && !zeroPastEnd)
        return FALSE;
    size_t done = 0;
    while (done < inFile) {
        ssize_t got = pread(pe->fd, (char *)out + done, inFile - done, (off_t)(offset + done));
        if (got <= 0)
            return FALSE;
        done += (size_t)got;
    }
    memset((char *)out + inFile, 0, length - inFile);
    return TRUE;
}

/* The mapped span that holds rva: its start and end RVA, and where its
 * file data lies (fileOffset, fileLength; zeros after). */
typedef struct MAPPED_SPAN {
    uint64_t start, end;
    uint64_t fileOffset, fileLength;
} MAPPED_SPAN;

static BOOL SpanAt(const PE_IMAGE *pe, uint64_t rva, MAPPED_SPAN *span)
{
    for (uint32_t i = 0; i < pe->sectionCount; i++) {
        const unsigned char *section = pe->sections + 40 * (size_t)i;
        uint32_t virtualSize = ReadLittle32(section + 8);
        uint32_t address = ReadLittle32(section + 12);
        uint32_t rawSize = ReadLittle32(section + 16);
        uint32_t rawPointer = ReadLittle32(section + 20);
        uint64_t size = AlignUp(virtualSize ? virtualSize : rawSize, pe->sectionAlignment);
        if (rva < address || rva >= (uint64_t)address + size)
            continue;
        span->start = address;
        span->end = (uint64_t)address + size;
        span->fileOffset = rawPointer;
        span->fileLength = rawPointer ? AlignUp(rawSize, pe->fileAlignment) : 0;
        if (span->fileLength > size)
            span->fileLength = size;
        return TRUE;
    }
    uint64_t headers = AlignUp(pe->sizeOfHeaders ? pe->sizeOfHeaders : 1, pe->sectionAlignment);
    if (rva < headers) {
        span->start = 0;
        span->end = headers;
        span->fileOffset = 0;
        span->fileLength = pe->sizeOfHeaders;
        return TRUE;
    }
    return FALSE;
}

/* Reads length bytes at rva of the mapped image, across adjoining spans. */
static BOOL ReadImage(const PE_IMAGE *pe, uint64_t rva, size_t length, void *out)
{
    unsigned char *to = (unsigned char *)out;
    while (length > 0) {
        MAPPED_SPAN span;
        if (!SpanAt(pe, rva, &span))
            return FALSE;
        uint64_t at = rva - span.start;
        size_t chunk = span.end - rva < length ? (size_t)(span.end - rva) : length;
        size_t fromFile = 0;
        if (at < span.fileLength)
            fromFile = span.fileLength - at < chunk ? (size_t)(span.fileLength - at) : chunk;
        if (fromFile > 0 && !ReadFileBytes(pe, span.fileOffset + at, fromFile, to, TRUE))
            return FALSE;
        memset(to + fromFile, 0, chunk - fromFile);
        to += chunk;
        rva += chunk;
        length -= chunk;
    }
    return TRUE;
}

/* Reads length bytes at offset within the resource directory. */
static BOOL ReadResource(const PE_IMAGE *pe, uint32_t offset, uint32_t length, void *out)
{
    return ReadImage(pe, (uint64_t)pe->resourceRva + offset, length, out);
}

/* The entry with id wanted among the id entries of the directory at
 * offset, by binary search; *target is its OffsetToData. */
static BOOL SearchEntry(const PE_IMAGE *pe, uint32_t directory, uint32_t wanted, uint32_t *target)
{
    unsigned char header[16];
    if (!ReadResource(pe, directory, sizeof(header), header))
        return FALSE;
    int64_t low = ReadLittle16(header + 12);
    int64_t high = low + ReadLittle16(header + 14) - 1;
    while (low <= high) {
        int64_t middle = (low + high) / 2;
        unsigned char entry[8];
        if (!ReadResource(pe, directory + 16 + 8 * (uint32_t)middle, sizeof(entry), entry))
            return FALSE;
        uint32_t id = ReadLittle16(entry); /* an id is 16 bits; the rest is not looked at */
        if (id == wanted) {
            *target = ReadLittle32(entry + 4);
            return TRUE;
        }
        if (id > wanted)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return FALSE;
}

/* The language entry: a preferred one, else the directory's first. */
static BOOL FindLanguage(const PE_IMAGE *pe, uint32_t directory, uint32_t *target)
{
    uint32_t user = GetUserDefaultLangID();
    const uint32_t preferred[] = {0x0000, user, user & 0x03FF};
    for (size_t i = 0; i < sizeof(preferred) / sizeof(preferred[0]); i++) {
        if (SearchEntry(pe, directory, preferred[i], target))
            return TRUE;
    }
    unsigned char header[16], entry[8];
    if (!ReadResource(pe, directory, sizeof(header), header) ||
        ReadLittle16(header + 12) + ReadLittle16(header + 14) == 0 ||
        !ReadResource(pe, directory + 16, sizeof(entry), entry))
        return FALSE;
    *target = ReadLittle32(entry + 4);
    return TRUE;
}

/* Reads the headers and walks the resource tree. On success pe->sections
 * holds the section table (malloc'd; the caller frees it). */
static BOOL LocateInOpenFile(PE_IMAGE *pe, uint32_t *dataRva, uint32_t *dataSize)
{
    unsigned char dos[64];
    if (!ReadFileBytes(pe, 0, sizeof(dos), dos, FALSE) || dos[0] != 'M' || dos[1] != 'Z')
        return FALSE;
    uint32_t peOffset = ReadLittle32(dos + 0x3C);
    unsigned char fileHeader[24];
    if (!ReadFileBytes(pe, peOffset, sizeof(fileHeader), fileHeader, FALSE) || fileHeader[0] != 'P' ||
        fileHeader[1] != 'E')
        return FALSE;
    uint32_t sectionCount = ReadLittle16(fileHeader + 6);
    uint32_t optionalSize = ReadLittle16(fileHeader + 20);
    uint64_t optionalAt = (uint64_t)peOffset + 24;
    unsigned char optional[240];
    memset(optional, 0, sizeof(optional));
    size_t optionalRead = optionalSize < sizeof(optional) ? optionalSize : sizeof(optional);
    if (optionalSize < 2 || !ReadFileBytes(pe, optionalAt, optionalRead, optional, FALSE))
        return FALSE;
    uint32_t magic = ReadLittle16(optional);
    uint32_t countAt, directoriesAt;
    if (magic == 0x10B) {
        countAt = 92;
        directoriesAt = 96;
    } else if (magic == 0x20B) {
        countAt = 108;
        directoriesAt = 112;
    } else {
        return FALSE;
    }
    if (optionalSize < directoriesAt + 3 * 8)
        return FALSE;
    uint32_t directories = ReadLittle32(optional + countAt);
    if (directories > (optionalSize - directoriesAt) / 8)
        directories = (optionalSize - directoriesAt) / 8;
    if (directories <= 2)
        return FALSE;
    pe->sectionAlignment = ReadLittle32(optional + 32);
    pe->fileAlignment = ReadLittle32(optional + 36);
    pe->sizeOfHeaders = ReadLittle32(optional + 60);
    pe->resourceRva = ReadLittle32(optional + directoriesAt + 16);
    pe->resourceSize = ReadLittle32(optional + directoriesAt + 20);
    if (pe->resourceRva == 0 || pe->resourceSize < 16)
        return FALSE;
    /* No loader maps an image whose alignments are not powers of two. */
    if (pe->sectionAlignment == 0 || (pe->sectionAlignment & (pe->sectionAlignment - 1)) != 0 ||
        pe->fileAlignment == 0 || (pe->fileAlignment & (pe->fileAlignment - 1)) != 0)
        return FALSE;

    uint64_t tableAt = optionalAt + optionalSize;
    size_t tableSize = 40 * (size_t)sectionCount;
    if (sectionCount == 0 || tableAt > pe->fileSize || tableSize > pe->fileSize - tableAt)
        return FALSE;
    unsigned char *table = (unsigned char *)malloc(tableSize);
    if (table == NULL)
        return FALSE;
    if (!ReadFileBytes(pe, tableAt, tableSize, table, FALSE)) {
        free(table);
        return FALSE;
    }
    pe->sections = table;
    pe->sectionCount = sectionCount;
    uint32_t typeDirectory = 0, nameDirectory = 0, dataEntry = 0;
    unsigned char entry[16];
    BOOL found = SearchEntry(pe, 0, 16, &typeDirectory) && (typeDirectory & 0x80000000u) &&
                 SearchEntry(pe, typeDirectory & 0x7FFFFFFFu, 1, &nameDirectory) &&
                 (nameDirectory & 0x80000000u) && FindLanguage(pe, nameDirectory & 0x7FFFFFFFu, &dataEntry) &&
                 !(dataEntry & 0x80000000u) && ReadResource(pe, dataEntry, sizeof(entry), entry);
    if (found) {
        *dataRva = ReadLittle32(entry);
        *dataSize = ReadLittle32(entry + 4);
        found = *dataSize <= 0x7FFFFFF0u;
    }
    if (!found) {
        free(table);
        pe->sections = NULL;
    }
    return found;
}

BOOL HostVersionResource(const char *hostPath, uint32_t *size, void *out, size_t length, DWORD *error)
{
    PE_IMAGE pe;
    memset(&pe, 0, sizeof(pe));
    pe.fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (pe.fd < 0 || fstat(pe.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (pe.fd >= 0)
            close(pe.fd);
        *error = HostMissingFileError(hostPath);
        return FALSE;
    }
    pe.fileSize = (uint64_t)st.st_size;
    uint32_t rva;
    BOOL done = LocateInOpenFile(&pe, &rva, size);
    if (done && out != NULL)
        done = ReadImage(&pe, rva, length < *size ? length : *size, out);
    if (!done)
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    free((void *)pe.sections);
    close(pe.fd);
    return done;
}
