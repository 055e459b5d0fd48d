/* Parses INI text as Windows reads it. A line ends at a CR or an LF. Blanks
 * around a line are dropped. A line that starts with '[' and holds a later
 * ']' opens a section named by what lies between the '[' and the last ']',
 * blanks dropped. Any other line is a key: the text before its first '='
 * (blanks dropped) names it, the text after it (blanks dropped) is its
 * value; a line without '=' is a key without a value. Comment lines (';')
 * are kept as keys; the readers skip them. A NUL byte does not end a line
 * but ends the name or value it falls in. Lines before the first section
 * belong to a section named "". The text is read by character of the ANSI
 * code page: a trail byte 0x5D is no ']'. */
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"
#include "profile.h"

static BOOL IsProfileBlank(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

static PROFILE_TEXT CutAtNul(const char *start, size_t length)
{
    PROFILE_TEXT text;
    const char *nul = (const char *)memchr(start, '\0', length);
    text.start = start;
    text.length = nul ? (size_t)(nul - start) : length;
    return text;
}

/* Marks text[at] as a '?' that stands for a character the code page
 * lacks. FALSE when out of memory. */
static BOOL MarkLossy(unsigned char **lossy, size_t size, size_t at)
{
    if (*lossy == NULL && (*lossy = (unsigned char *)calloc(size, 1)) == NULL)
        return FALSE;
    (*lossy)[at] = 1;
    return TRUE;
}

/* Files that start with a UTF-16 or UTF-8 byte-order mark are read as that
 * encoding and seen as ANSI text. Returns the bytes to parse (a new block,
 * or bytes itself when there is no mark); NULL when out of memory. *lossy
 * gets, when any character had no ANSI form, a flag a byte of the text. */
static char *DecodeMarkedText(char *bytes, size_t byteCount, size_t *textCount, unsigned char **lossy)
{
    *lossy = NULL;
    const unsigned char *in = (const unsigned char *)bytes;
    BOOL utf16le = byteCount >= 2 && in[0] == 0xFF && in[1] == 0xFE;
    BOOL utf16be = byteCount >= 2 && in[0] == 0xFE && in[1] == 0xFF;
    BOOL utf8 = byteCount >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
    if (!utf16le && !utf16be && !utf8) {
        *textCount = byteCount;
        return bytes;
    }
    char *text = (char *)malloc(byteCount + 1);
    if (text == NULL)
        return NULL;
    size_t count = 0;
    BOOL outOfMemory = FALSE;
    if (utf8) {
        size_t i = 3;
        while (i < byteCount) {
            unsigned char c = in[i];
            size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (c >= 0xF8 || (c >= 0x80 && c < 0xC0) || i + extra >= byteCount + (extra ? 0 : 1)) {
                if (!MarkLossy(lossy, byteCount + 1, count)) {
                    outOfMemory = TRUE;
                    break;
                }
                text[count++] = '?';
                i++;
                continue;
            }
            unsigned long codePoint = extra ? (c & (0x3F >> extra)) : c;
            BOOL valid = TRUE;
            for (size_t k = 1; k <= extra; k++) {
                if ((in[i + k] & 0xC0) != 0x80)
                    valid = FALSE;
                else
                    codePoint = (codePoint << 6) | (in[i + k] & 0x3F);
            }
            char ansi = valid ? HostWideTo1252(codePoint) : '?';
            if (ansi == '?' && !(valid && codePoint == '?') && !MarkLossy(lossy, byteCount + 1, count)) {
                outOfMemory = TRUE;
                break;
            }
            text[count++] = ansi;
            i += valid ? extra + 1 : 1;
        }
    } else {
        for (size_t i = 2; i + 1 < byteCount; i += 2) {
            unsigned long unit = utf16le ? (unsigned long)(in[i] | (in[i + 1] << 8))
                                         : (unsigned long)((in[i] << 8) | in[i + 1]);
            char ansi = HostWideTo1252(unit);
            if (ansi == '?' && unit != '?' && !MarkLossy(lossy, byteCount + 1, count)) {
                outOfMemory = TRUE;
                break;
            }
            text[count++] = ansi;
        }
    }
    if (outOfMemory) {
        free(text);
        free(*lossy);
        *lossy = NULL;
        return NULL;
    }
    *textCount = count;
    return text;
}

static BOOL Reserve(void **array, size_t *capacity, size_t count, size_t itemSize)
{
    if (count < *capacity)
        return TRUE;
    size_t grown = *capacity ? *capacity * 2 : 16;
    void *bigger = realloc(*array, grown * itemSize);
    if (bigger == NULL)
        return FALSE;
    *array = bigger;
    *capacity = grown;
    return TRUE;
}

/* The last single-byte ']' after start, or NULL. */
static const char *FindLastClose(UINT codePage, const char *start, const char *end)
{
    const char *close = NULL;
    for (const char *p = start; p < end;) {
        unsigned code;
        size_t step = HostReadChar(codePage, p, (size_t)(end - p), &code);
        if (code == ']' && p > start)
            close = p;
        p += step;
    }
    return close;
}

/* Splits text into sections and keys. FALSE when out of memory. */
static BOOL ParseLines(const char *text, size_t textLength, PROFILE_FILE *file)
{
    size_t sectionCapacity = 0, keyCapacity = 0;
    if (!Reserve((void **)&file->sections, &sectionCapacity, 0, sizeof(PROFILE_SECTION)))
        return FALSE;
    file->sections[0].name.start = "";
    file->sections[0].name.length = 0;
    file->sections[0].firstKey = 0;
    file->sections[0].keyCount = 0;
    file->sectionCount = 1;

    const char *end = text + textLength;
    const char *line = text;
    while (line < end) {
        const char *lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            lineEnd++;
        const char *start = line;
        line = lineEnd < end ? lineEnd + 1 : end;
        while (start < lineEnd && IsProfileBlank((unsigned char)*start))
            start++;
        while (lineEnd > start && IsProfileBlank((unsigned char)lineEnd[-1]))
            lineEnd--;
        if (start == lineEnd)
            continue;

        if (*start == '[') {
            const char *close = FindLastClose(file->codePage, start, lineEnd);
            if (close != NULL) {
                if (!Reserve((void **)&file->sections, &sectionCapacity, file->sectionCount,
                             sizeof(PROFILE_SECTION)))
                    return FALSE;
                const char *nameStart = start + 1;
                const char *nameEnd = close;
                while (nameStart < nameEnd && IsProfileBlank((unsigned char)*nameStart))
                    nameStart++;
                while (nameEnd > nameStart && IsProfileBlank((unsigned char)nameEnd[-1]))
                    nameEnd--;
                PROFILE_SECTION *section = &file->sections[file->sectionCount++];
                section->name = CutAtNul(nameStart, (size_t)(nameEnd - nameStart));
                section->firstKey = file->keyCount;
                section->keyCount = 0;
                continue;
            }
        }

        if (!Reserve((void **)&file->keys, &keyCapacity, file->keyCount, sizeof(PROFILE_KEY)))
            return FALSE;
        PROFILE_KEY *key = &file->keys[file->keyCount++];
        const char *equals = (const char *)memchr(start, '=', (size_t)(lineEnd - start));
        if (equals != NULL) {
            const char *nameEnd = equals;
            while (nameEnd > start && IsProfileBlank((unsigned char)nameEnd[-1]))
                nameEnd--;
            const char *value = equals + 1;
            while (value < lineEnd && IsProfileBlank((unsigned char)*value))
                value++;
            key->name = CutAtNul(start, (size_t)(nameEnd - start));
            key->value = CutAtNul(value, (size_t)(lineEnd - value));
            key->hasValue = TRUE;
        } else {
            key->name = CutAtNul(start, (size_t)(lineEnd - start));
            key->value.start = lineEnd;
            key->value.length = 0;
            key->hasValue = FALSE;
        }
        file->sections[file->sectionCount - 1].keyCount++;
    }
    return TRUE;
}

/* Fills the name table. Each name goes in once, with its first section, so
 * that a name repeated later in the file keeps answering from the first. */
static void IndexSections(PROFILE_FILE *file)
{
    size_t slotCount = 16;
    while (slotCount < file->sectionCount * 2)
        slotCount *= 2;
    file->slots = (size_t *)calloc(slotCount, sizeof(size_t));
    if (file->slots == NULL)
        return;
    file->slotCount = slotCount;
    for (size_t i = 0; i < file->sectionCount; i++) {
        const PROFILE_TEXT *name = &file->sections[i].name;
        if (ProfileTextIsLossy(file, *name))
            continue; /* no name finds it */
        size_t slot = HostHashAsciiNoCase(file->codePage, name->start, name->length) & (slotCount - 1);
        for (;; slot = (slot + 1) & (slotCount - 1)) {
            if (file->slots[slot] == 0) {
                file->slots[slot] = i + 1;
                break;
            }
            const PROFILE_TEXT *taken = &file->sections[file->slots[slot] - 1].name;
            if (HostEqualAsciiNoCase(file->codePage, taken->start, taken->length, name->start,
                                     name->length))
                break; /* a later section of a name already in */
        }
    }
}

const PROFILE_SECTION *ProfileFindSection(const PROFILE_FILE *file, const char *name, size_t length)
{
    if (file->slots == NULL) {
        for (size_t i = 0; i < file->sectionCount; i++) {
            const PROFILE_SECTION *section = &file->sections[i];
            if (HostEqualAsciiNoCase(file->codePage, section->name.start, section->name.length,
                                     name, length) &&
                !ProfileTextIsLossy(file, section->name))
                return section;
        }
        return NULL;
    }
    size_t mask = file->slotCount - 1;
    for (size_t slot = HostHashAsciiNoCase(file->codePage, name, length) & mask;
         file->slots[slot] != 0; slot = (slot + 1) & mask) {
        const PROFILE_SECTION *section = &file->sections[file->slots[slot] - 1];
        if (HostEqualAsciiNoCase(file->codePage, section->name.start, section->name.length, name,
                                 length))
            return section;
    }
    return NULL;
}

BOOL ProfileParse(char *bytes, size_t byteCount, PROFILE_FILE *file)
{
    memset(file, 0, sizeof(*file));
    file->codePage = HostCodePage();
    size_t textLength = 0;
    unsigned char *lossy = NULL;
    char *text = DecodeMarkedText(bytes, byteCount, &textLength, &lossy);
    if (text == NULL)
        return FALSE;
    if (!ParseLines(text, textLength, file)) {
        free(file->sections);
        free(file->keys);
        free(lossy);
        if (text != bytes)
            free(text);
        memset(file, 0, sizeof(*file));
        return FALSE;
    }
    if (text != bytes)
        free(bytes);
    file->bytes = text;
    file->byteCount = textLength;
    file->lossy = lossy;
    IndexSections(file);
    return TRUE;
}

BOOL ProfileTextIsLossy(const PROFILE_FILE *file, PROFILE_TEXT text)
{
    if (file->lossy == NULL || text.length == 0)
        return FALSE;
    size_t at = (size_t)(text.start - file->bytes);
    for (size_t i = 0; i < text.length; i++) {
        if (file->lossy[at + i])
            return TRUE;
    }
    return FALSE;
}

void ProfileRelease(PROFILE_FILE *file)
{
    free(file->lossy);
    free(file->bytes);
    free(file->sections);
    free(file->keys);
    free(file->slots);
    memset(file, 0, sizeof(*file));
}
