// The rules on the database's text and on module copies that the library
// applies and that the quvdb tool reports by: how a section name becomes
// model names, how a Version text and a file version pack, which module
// values are bare file names, which of two copies is newer, and how a
// version block is sized and read (version_block.h). No call to
// the platform: where a rule needs the code page's lead bytes, the caller
// passes its own test, so the library asks the platform at each byte and
// the tool its table made once a run.
#ifndef QUVDB_RULES_H
#define QUVDB_RULES_H

#include <windows.h>
#include "quvdb32.h"
#include "version_block.h"

// The database's file name, in the Windows directory.
#define DATABASE_FILE_NAME "quvdb.ini"

// What ModelName keeps of a name: the field less its NUL (31 bytes).
#define MODEL_NAME_BYTES (sizeof(((PRINTERDB_RECORD *)0)->ModelName) - 1)

// Whether byte starts a double-byte character in the ANSI code page.
typedef BOOL(WINAPI *LEAD_BYTE_TEST)(BYTE byte);

// How many of a name's length bytes ModelName keeps: all when they fit in
// MODEL_NAME_BYTES, else the first MODEL_NAME_BYTES cut back to the last
// whole character (a lead byte and the byte after it are one), so no lone
// lead byte ends it.
DWORD CutModelName(LPCSTR name, DWORD length, LEAD_BYTE_TEST isLeadByte);

// Where the walk of a section-name list stands: Next is where the next name
// may start, AfterComma whether a ',' came just before it. Start a walk
// with {list, FALSE}.
typedef struct NAME_CURSOR {
    LPCSTR Next;
    BOOL AfterComma;
} NAME_CURSOR;

// Each section name is ended by a NUL, the list by an empty one; inside a
// section name every ',' ends a name. A ',' at the end of a section name
// ends its last name and starts no other. Gives the next name, from *name
// up to *end (the ',' or NUL after it); FALSE at the end of the list.
BOOL TakeModelName(NAME_CURSOR *cursor, LPCSTR *name, LPCSTR *end);

// The packed version of a Version text (0 for null): each run of digits is
// one group, modulo 256, shifted in from the low end, so only the last four
// groups survive.
DWORD PackVersionText(LPCSTR text);

// A module's file version packed as a Version text is: each of its four
// 16-bit groups' low 8 bits, the highest group first.
DWORD PackFileVersion(DWORD versionMS, DWORD versionLS);

// Whether a module value is a bare file name, the only kind ever searched
// for. Anything that could reach another folder or match other files
// (separators, a drive, wildcards, characters no file name holds) is not,
// nor is a name that ends in a dot or a space ("." and ".." among them:
// the file search drops those, so the system directory would yield a
// folder or another file), nor the empty name. The name is ANSI text: a lead byte takes the next
// byte with it (a trail byte may be 0x5C or 0x7C, and is no '\' or '|');
// a lead byte with nothing after it is no whole character.
BOOL IsBareFileName(LPCSTR name, LEAD_BYTE_TEST isLeadByte);

// Whether a copy is newer than the best so far, by two unsigned words
// (versions or creation times), high first. An equal copy is not newer, so
// of equal copies the one found first stays.
BOOL IsNewerCopy(DWORD high, DWORD low, DWORD bestHigh, DWORD bestLow);

#endif
