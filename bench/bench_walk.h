// The bench's reference walk of a driver tree, and what a call of the
// library asks of the platform's file search.
#pragma once

#include <string>

// What a FindFirstFileA/FindNextFileA walk of the tree below directory met.
struct WALKED {
    long entries = 0; // entries, "." and ".." left out
    long folders = 0; // folders listed, directory itself included
};

// A FindFirstFileA/FindNextFileA walk of the tree, depth first, folder links
// entered as any folder (the fixtures have none); paths are built in place
// in one MAX_PATH buffer, as the library builds them. The bare walk under
// Windows; on the host, what the stand-in's listing costs. Used by the
// lookup and thread scenarios alike.
WALKED FindWalk(const std::string &directory);

// The least a caller that lists the whole tree does: FindWalk under Windows;
// on the host readdir and one fstatat per entry relative to the open folder
// ("." and ".." among them: a listing of "FOLDER\*" returns them too).
long BareWalk(const std::string &directory);

// The FindFirstFileA calls that the library makes during call (the
// stand-in's call log on the host; a hook in QUVDB32.dll's import table
// under Wine). -1 when they cannot be counted.
long LibraryFindFirstFileCalls(void (*call)());
