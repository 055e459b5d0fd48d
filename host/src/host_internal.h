/* What the stand-in's source files share with each other (not installed,
 * not part of the test-hook interface). */
#ifndef QUVDB_HOST_INTERNAL_H
#define QUVDB_HOST_INTERNAL_H

#include <windows.h>

/* faults.cpp */
/* The FAULT_KIND for this call of target (a FAULT_CALL); subject and detail (either may
 * be NULL) say what the call is for, for the call log. */
int HostFaultOfCall(int target, const char *subject, const char *detail);
int HostFaultOf(int target); /* the same without a subject */
BOOL HostTakeGlobalAllocFault(SIZE_T size); /* TRUE when this GlobalAlloc is to fail */
/* TRUE when HostFailBinding named name (a module file name or a function
 * name, ignoring case). */
BOOL HostBindingFails(const char *name);

/* grow.cpp: items, an array of *capacity blocks of itemSize bytes, made
 * room for needed of them: the capacity doubles, from first when there is
 * none yet. The array as it now is (items itself when it had room), or NULL
 * with items and *capacity unchanged when memory runs out. */
void *HostGrow(void *items, size_t *capacity, size_t needed, size_t itemSize, size_t first);

/* heap.cpp: the size of a live global block at address */
BOOL HostGlobalBlockSize(const void *address, SIZE_T *size);

/* settings.cpp: read from the environment at every call */
const char *HostRootDir(void); /* NULL when unset or empty */
BOOL HostIsPlatform9x(void);
UINT HostCodePage(void);       /* the ANSI code page: 1252 or 932 */

/* paths.cpp: Windows path to host path under the root. */
typedef struct HOST_PATH {
    char *host;    /* the host path, malloc'd */
    char *windows; /* the full Windows path ("C:\\..."), malloc'd */
} HOST_PATH;
/* Resolves path (relative paths are relative to C:\windows). Returns FALSE
 * with *error set when the path cannot name anything under the root. */
BOOL HostMapPath(LPCSTR path, HOST_PATH *out, DWORD *error);
void HostFreePath(HOST_PATH *path);
/* Both '\\' and '/' separate the components of a Windows path. */
static inline BOOL HostIsSeparator(char c)
{
    return c == '\\' || c == '/';
}
/* For a search: the folder of path's last component, and that component
 * (the pattern, malloc'd, possibly empty). With asGiven, the folder's host
 * path holds the names as given, unresolved: a caller that finds nothing
 * there maps the path again without asGiven. */
BOOL HostMapSearchPath(LPCSTR path, BOOL asGiven, HOST_PATH *folder, char **pattern, DWORD *error);
/* The Win32 error for a host path that could not be opened: a missing file
 * in an existing folder, a missing folder, or something there that is no
 * file (a directory): ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
 * ERROR_ACCESS_DENIED. */
DWORD HostMissingFileError(const char *hostPath);
/* Host path of the folder that stands for "C:\windows", malloc'd; NULL without a root. */
char *HostWindowsDirHostPath(void);

/* ansi1252.cpp: a code point as a byte of code page 1252, as the A
 * functions give it, '?' when 1252 has no such character. */
char HostWideTo1252(unsigned long codePoint);

/* codepage.cpp: characters of the ANSI code page. */
BOOL HostIsLeadByte(UINT codePage, BYTE c);
/* The character at text (of length bytes): its byte count (1 or 2; 0 when
 * length is 0) and its code, lead << 8 | trail for a double-byte one. */
size_t HostReadChar(UINT codePage, const char *text, size_t length, unsigned *code);
/* Bytes of the character at a NUL-ended text, 0 at its end. */
size_t HostCharLength(UINT codePage, const char *text);
/* The first single-byte character of text that is in set, or NULL. */
const char *HostFindChar(UINT codePage, const char *text, size_t length, const char *set);
int HostFoldAscii(int c); /* ASCII letters to lower case */
/* A character's upper-case form, for file names and lstrcmpiA. */
unsigned HostFoldLetter(UINT codePage, unsigned code);
/* Names equal ignoring case: file names (the code page's letters), and
 * profile names (ASCII letters only). */
BOOL HostEqualNoCase(UINT codePage, const char *a, size_t aLen, const char *b, size_t bLen);
BOOL HostEqualAsciiNoCase(UINT codePage, const char *a, size_t aLen, const char *b, size_t bLen);
/* A hash of a profile name as HostEqualAsciiNoCase sees it: equal names
 * hash alike. */
size_t HostHashAsciiNoCase(UINT codePage, const char *text, size_t length);

#endif
