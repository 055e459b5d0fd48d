// What the fuzz targets share: a drive C: of their own and a check that
// stops the run with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "temp_root.h"

inline void Check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

inline std::string &FuzzRootPath()
{
    static std::string root;
    return root;
}

// The root goes when the process ends (libFuzzer ends with exit too).
inline void RemoveFuzzRoot()
{
    RemoveHostTree(FuzzRootPath());
}

// Makes the root (with C:\windows\system32) on first use, in TMPDIR as the
// suite does, and points the stand-in at it.
inline const std::string &FuzzRoot()
{
    std::string &root = FuzzRootPath();
    if (root.empty()) {
        root = MakeTempRoot("fuzz");
        Check(!root.empty(), "mkdtemp");
        atexit(RemoveFuzzRoot);
        mkdir((root + "/windows").c_str(), 0755);
        mkdir((root + "/windows/system32").c_str(), 0755);
    }
    return root;
}

// Writes a file below the root. A new file each time, renamed into place:
// its identity changes, so no cached parse of an earlier input is used.
inline void FuzzWrite(const std::string &path, const void *data, size_t size)
{
    std::string target = FuzzRoot() + path, temporary = target + ".new";
    FILE *file = fopen(temporary.c_str(), "wb");
    Check(file != NULL, "open");
    if (size > 0)
        Check(fwrite(data, 1, size, file) == size, "write");
    fclose(file);
    rename(temporary.c_str(), target.c_str());
}
