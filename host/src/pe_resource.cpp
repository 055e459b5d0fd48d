/* Finds the version resource (type 16, id 1) of a PE file, PE32 or PE32+,
 * by reading the file: DOS header, PE header, optional header, data
 * directory 2, the section table, then the resource directory's three
 * levels (type, id, language) down to the data entry. Every offset and
 * length read from the file is checked against the file's size, the
 * resource directory's size and the section's raw data before it is used;
 * the levels are walked a fixed three deep, so a directory that points at
 * itself cannot loop. A file that fails any check has no version resource. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_internal.h"
#include "pe_resource.h"

typedef struct PE_READER {
    int fd;
    uint64_t fileSize;
    uint32_t sizeOfHeaders;
    const unsigned char *sections; /* the section table, 40 bytes an entry */
    uint32_t sectionCount;
    uint32_t resourceRva;
    uint32_t resourceSize;
} PE_READER;

static uint16_t Get16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static uint32_t Get32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static BOOL ReadAt(const PE_READER *pe, uint64_t offset, size_t length, void *out)
{
    if (offset > pe->fileSize || length > pe->fileSize - offset)
        return FALSE;
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(pe->fd, (char *)out + done, length - done, (off_t)(offset + done));
        if (got <= 0)
            return FALSE;
        done += (size_t)got;
    }
    return TRUE;
}

/* The file offset of length bytes at rva: inside one section's raw data,
 * or in the headers, which an image keeps at the start. */
static BOOL RvaToOffset(const PE_READER *pe, uint32_t rva, uint32_t length, uint64_t *offset)
{
    /* A loader maps whole pages, so raw data may run a little past the end. */
    const uint64_t mappedSize = (pe->fileSize + 0xFFF) & ~(uint64_t)0xFFF;
    for (uint32_t i = 0; i < pe->sectionCount; i++) {
        const unsigned char *section = pe->sections + 40 * (size_t)i;
        uint32_t address = Get32(section + 12);
        uint32_t rawSize = Get32(section + 16);
        uint32_t rawPointer = Get32(section + 20);
        if (rva < address || (uint64_t)rva - address >= rawSize)
            continue;
        if ((uint64_t)rawPointer + rawSize > mappedSize || rawPointer == 0)
            return FALSE;
        if ((uint64_t)rva - address + length > rawSize)
            return FALSE;
        *offset = (uint64_t)rawPointer + (rva - address);
        return *offset + length <= pe->fileSize;
    }
    if ((uint64_t)rva + length <= pe->sizeOfHeaders && (uint64_t)rva + length <= pe->fileSize) {
        *offset = rva;
        return TRUE;
    }
    return FALSE;
}

/* Reads length bytes at offset within the resource directory. */
static BOOL ReadResource(const PE_READER *pe, uint32_t offset, uint32_t length, void *out)
{
    if ((uint64_t)offset + length > pe->resourceSize)
        return FALSE;
    uint64_t fileOffset;
    if (!RvaToOffset(pe, pe->resourceRva + offset, length, &fileOffset))
        return FALSE;
    return ReadAt(pe, fileOffset, length, out);
}

/* The entry of the directory at offset whose id is wanted (or, for a
 * language, the preferred one); *target is its OffsetToData. */
static BOOL FindEntry(const PE_READER *pe, uint32_t directory, BOOL language, uint32_t wanted,
                      uint32_t *target)
{
    unsigned char header[16];
    if (!ReadResource(pe, directory, sizeof(header), header))
        return FALSE;
    uint32_t named = Get16(header + 12);
    uint32_t total = named + Get16(header + 14);
    if (total == 0 || (uint64_t)directory + 16 + 8ULL * total > pe->resourceSize)
        return FALSE;
    /* Languages: neutral, then US English, then the first there is. */
    static const uint32_t kLanguages[] = {0x0000, 0x0409};
    int bestRank = 3;
    for (uint32_t i = named; i < total; i++) {
        unsigned char entry[8];
        if (!ReadResource(pe, directory + 16 + 8 * i, sizeof(entry), entry))
            return FALSE;
        uint32_t id = Get32(entry);
        if (id & 0x80000000u)
            continue;
        int rank = 3;
        if (!language) {
            rank = id == wanted ? 0 : 3;
        } else {
            rank = 2;
            for (int k = 0; k < 2; k++) {
                if (id == kLanguages[k])
                    rank = k;
            }
        }
        if (rank < bestRank) {
            bestRank = rank;
            *target = Get32(entry + 4);
            if (rank == 0)
                break;
        }
    }
    return bestRank < 3;
}

static BOOL LocateInOpenFile(PE_READER *pe, uint64_t *dataOffset, uint32_t *dataSize)
{
    unsigned char dos[64];
    if (!ReadAt(pe, 0, sizeof(dos), dos) || dos[0] != 'M' || dos[1] != 'Z')
        return FALSE;
    uint32_t peOffset = Get32(dos + 0x3C);
    unsigned char fileHeader[24];
    if (!ReadAt(pe, peOffset, sizeof(fileHeader), fileHeader) || fileHeader[0] != 'P' ||
        fileHeader[1] != 'E')
        return FALSE;
    uint32_t sectionCount = Get16(fileHeader + 6);
    uint32_t optionalSize = Get16(fileHeader + 20);
    uint64_t optionalAt = (uint64_t)peOffset + 24;
    unsigned char optional[240];
    memset(optional, 0, sizeof(optional));
    size_t optionalRead = optionalSize < sizeof(optional) ? optionalSize : sizeof(optional);
    if (optionalSize < 2 || !ReadAt(pe, optionalAt, optionalRead, optional))
        return FALSE;
    uint32_t magic = Get16(optional);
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
    uint32_t directories = Get32(optional + countAt);
    if (directories > (optionalSize - directoriesAt) / 8)
        directories = (optionalSize - directoriesAt) / 8;
    if (directories <= 2)
        return FALSE;
    pe->sizeOfHeaders = Get32(optional + 60);
    pe->resourceRva = Get32(optional + directoriesAt + 16);
    pe->resourceSize = Get32(optional + directoriesAt + 20);
    if (pe->resourceRva == 0 || pe->resourceSize < 16)
        return FALSE;

    uint64_t tableAt = optionalAt + optionalSize;
    size_t tableSize = 40 * (size_t)sectionCount;
    if (sectionCount == 0 || tableAt > pe->fileSize || tableSize > pe->fileSize - tableAt)
        return FALSE;
    unsigned char *table = (unsigned char *)malloc(tableSize);
    if (table == NULL)
        return FALSE;
    BOOL found = FALSE;
    if (ReadAt(pe, tableAt, tableSize, table)) {
        pe->sections = table;
        pe->sectionCount = sectionCount;
        uint32_t typeDirectory = 0, nameDirectory = 0, dataEntry = 0;
        unsigned char entry[16];
        found = FindEntry(pe, 0, FALSE, 16, &typeDirectory) && (typeDirectory & 0x80000000u) &&
                FindEntry(pe, typeDirectory & 0x7FFFFFFFu, FALSE, 1, &nameDirectory) &&
                (nameDirectory & 0x80000000u) &&
                FindEntry(pe, nameDirectory & 0x7FFFFFFFu, TRUE, 0, &dataEntry) &&
                !(dataEntry & 0x80000000u) && ReadResource(pe, dataEntry, sizeof(entry), entry);
        if (found) {
            *dataSize = Get32(entry + 4);
            found = *dataSize <= 0x7FFFFFF0u && RvaToOffset(pe, Get32(entry), *dataSize, dataOffset);
        }
        pe->sections = NULL;
    }
    free(table);
    return found;
}

BOOL HostLocateVersionResource(const char *hostPath, uint64_t *offset, uint32_t *size, DWORD *error)
{
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        *error = HostMissingFileError(hostPath);
        return FALSE;
    }
    PE_READER pe;
    memset(&pe, 0, sizeof(pe));
    pe.fd = fd;
    pe.fileSize = (uint64_t)st.st_size;
    BOOL found = LocateInOpenFile(&pe, offset, size);
    close(fd);
    if (!found)
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return found;
}

BOOL HostReadFileRange(const char *hostPath, uint64_t offset, size_t length, void *out)
{
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    BOOL done = FALSE;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        PE_READER pe;
        memset(&pe, 0, sizeof(pe));
        pe.fd = fd;
        pe.fileSize = (uint64_t)st.st_size;
        done = ReadAt(&pe, offset, length, out);
    }
    if (fd >= 0)
        close(fd);
    return done;
}
