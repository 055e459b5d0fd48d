// The best copy found so far by one search, and the steps that update it.
// Each module of a search keeps its own record (in the caller's
// WANTED_MODULE) and hands it down, so searches on any number of threads
// never meet.
#ifndef QUVDB_CANDIDATE_H
#define QUVDB_CANDIDATE_H

#include <windows.h>
#include "locator.h"

void ResetBestCandidate(BEST_CANDIDATE *best);

// Takes path when it is newer than the best copy of its kind: by file
// version when it has a version resource, else by creation time. Nothing
// asks whether it was taken: the record says what is chosen.
void ConsiderCandidate(BEST_CANDIDATE *best, LPCSTR path, const WIN32_FIND_DATAA *findData);

// Sets name (nameSize bytes) to the chosen path, or to the empty text;
// FALSE when none was chosen or it does not fit.
BOOL TakeBestPath(const BEST_CANDIDATE *best, LPSTR name, DWORD nameSize);

// The packed version of the best versioned copy (0 when none).
DWORD BestPackedVersion(const BEST_CANDIDATE *best);

// A name the walk of the driver tree looks for, and its module's record.
typedef struct TREE_NAME {
    LPCSTR Name;
    BEST_CANDIDATE *Best;
} TREE_NAME;

// Walks directory and everything below it once, and considers every file
// whose name matches one of the count names for that name's record. Folder
// links (reparse points) are not entered: a link to a folder above would
// make the walk endless, and a linked folder is no copy installed here. The
// walk's stack use does not grow with the tree's depth.
void SearchDriverTree(LPCSTR directory, const TREE_NAME *names, DWORD count);

#endif
