// A throwaway folder that stands for drive C: on the host build: made in
// TMPDIR (else /tmp) and removed with all below it. One helper for the
// host suite, the stand-in's own tests, the fuzz targets and the bench.
#pragma once

#ifndef _WIN32
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace temp_root_detail {

// Opens every folder before its entries are read: a test may have made one
// unreadable.
inline int OpenFolder(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, 0755);
    return 0;
}

inline int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP || type == FTW_DNR)
        chmod(path, 0755);
    return remove(path);
}

} // namespace temp_root_detail

// Makes a fresh folder named quvdb-NAME-XXXXXX and points the stand-in's
// QUVDB_HOST_ROOT at it. "" (with the reason on stderr) when it cannot.
inline std::string MakeTempRoot(const char *name)
{
    const char *temp = getenv("TMPDIR");
    std::string pattern = std::string(temp != NULL && *temp != '\0' ? temp : "/tmp") + "/quvdb-" + name + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == NULL) {
        perror("mkdtemp");
        return std::string();
    }
    setenv("QUVDB_HOST_ROOT", pattern.c_str(), 1);
    return pattern;
}

// Removes the host folder and everything below it, links as themselves.
inline void RemoveHostTree(const std::string &folder)
{
    if (folder.empty())
        return;
    nftw(folder.c_str(), temp_root_detail::OpenFolder, 16, FTW_PHYS);
    nftw(folder.c_str(), temp_root_detail::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
#endif
