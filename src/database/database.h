// What the model database offers: the database path and the readers of one
// section and of the section list (the text rules they apply: rules.h).
#ifndef QUVDB_DATABASE_H
#define QUVDB_DATABASE_H

#include <windows.h>
#include "quvdb32.h"
#include "../rules/rules.h"

// The database path's buffer, 340 bytes as the DLL has always had: room for
// a Windows directory of up to 329 bytes, a backslash, "quvdb.ini" and the
// NUL. A longer directory falls back to the bare name (GetDatabasePath).
#define DATABASE_PATH_SIZE 340

// The database file's path: the Windows directory and "quvdb.ini" when that
// file exists, else the bare name, which the profile function looks for in
// the Windows directory itself. path holds DATABASE_PATH_SIZE bytes.
void GetDatabasePath(LPSTR path);

// Zeroes *record and reads LoadDLL, ResDLL and Version of section model into
// it. FALSE when an argument is null or a key is absent or empty; the fields
// read before that stay set.
BOOL ReadModelSection(LPCSTR model, PRINTERDB_RECORD *record);

// The names of all sections, each ended by a NUL and the list by one more,
// in a global block that the caller releases with GlobalFree. Null when the
// file is missing, holds no section, its list does not fit 537,133,056
// bytes, or no memory is left. One profile read when the file's size can be
// had, and one more each time the file grew meanwhile.
LPSTR ReadSectionList(void);

// Walks a section-name list. Counts its names into *count (capacity on
// entry) and, when records is not null, fills the first capacity records
// with the names and, when readKeys is set, the raw key values (three
// profile reads a record; none otherwise). A ',' inside a section name
// splits it into several names. The list is changed during the walk and
// restored. FALSE when list or count is null, or the capacity's records
// would not fit the address space.
BOOL WalkSectionList(LPSTR list, PRINTERDB_RECORD *records, LONG *count, BOOL readKeys);

// The names of a section-name list as records' ModelName holds them, split
// and cut as WalkSectionList does: returns the bytes they take with a NUL
// each and, when out is not null, writes them there joined by ',' and ended
// by a NUL (nothing at all for a list of no names). No profile read.
LONG JoinModelNames(LPCSTR list, LPSTR out);

#endif
