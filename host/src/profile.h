/* A parsed INI file, as GetPrivateProfileStringA sees it. Names and values
 * point into the file's own bytes and are not NUL-terminated. */
#ifndef QUVDB_HOST_PROFILE_H
#define QUVDB_HOST_PROFILE_H

#include <stddef.h>

#include <windows.h>

typedef struct PROFILE_TEXT {
    const char *start;
    size_t length;
} PROFILE_TEXT;

typedef struct PROFILE_KEY {
    PROFILE_TEXT name;
    PROFILE_TEXT value;
    BOOL hasValue; /* the line had an '=' */
} PROFILE_KEY;

typedef struct PROFILE_SECTION {
    PROFILE_TEXT name; /* the lines before the first header form a section named "" */
    size_t firstKey;
    size_t keyCount;
} PROFILE_SECTION;

typedef struct PROFILE_FILE {
    UINT codePage; /* the ANSI code page it was parsed in */
    char *bytes;
    size_t byteCount;
    PROFILE_SECTION *sections;
    size_t sectionCount;
    PROFILE_KEY *keys;
    size_t keyCount;
    /* Sections by name: an open-addressed table of slotCount (a power of
     * two) slots, each 0 or 1 + the index of the first section of its name
     * ignoring case. NULL when there was no memory for it: the sections
     * are then scanned in order, with the same answers. */
    size_t *slots;
    size_t slotCount;
    /* NULL, or a flag a byte of bytes: set where a '?' stands for a
     * character of a UTF-8 or UTF-16 file that the code page lacks. */
    unsigned char *lossy;
} PROFILE_FILE;

/* profile_parse.cpp: takes ownership of bytes (malloc'd) on success.
 * Parses in the current ANSI code page. */
BOOL ProfileParse(char *bytes, size_t byteCount, PROFILE_FILE *file);
void ProfileRelease(PROFILE_FILE *file);
/* The first section of the name, ignoring case; NULL when there is none. */
const PROFILE_SECTION *ProfileFindSection(const PROFILE_FILE *file, const char *name, size_t length);
/* Whether text holds such a '?': no ANSI name can match it, as none
 * matches the character it stands for. */
BOOL ProfileTextIsLossy(const PROFILE_FILE *file, PROFILE_TEXT text);

/* profile_cache.cpp: the parsed file at a host path, shared until released
 * and never changed while held, whatever other threads read or the file
 * becomes; NULL when it cannot be read. *openError: 0, or the Win32 code of the
 * failed open (ERROR_FILE_NOT_FOUND comes with an empty file). */
const PROFILE_FILE *ProfileAcquire(const char *hostPath, DWORD *openError);
void ProfileUnacquire(const PROFILE_FILE *file);

#endif
