// The differential driver's command line; see differential.h.
//   databases FIRST COUNT   generated databases, seeds FIRST..FIRST+COUNT-1
//   database SEED           the bytes of one generated database
//   trees FIRST COUNT       seeded trees of copies of one module
//   modules LIST            module files named in LIST (host paths)
//   damaged                 module files with damaged version resources
//   pe-filter               host only: PE files among the paths on stdin
#include "differential.h"

#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The transcript's lines end in "\n" on both builds.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 4 && strcmp(argv[1], "databases") == 0) {
        RunDatabaseCases(static_cast<uint32_t>(strtoul(argv[2], NULL, 10)),
                         static_cast<uint32_t>(strtoul(argv[3], NULL, 10)));
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "trees") == 0) {
        RunTreeCases(static_cast<uint32_t>(strtoul(argv[2], NULL, 10)),
                     static_cast<uint32_t>(strtoul(argv[3], NULL, 10)));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "database") == 0) {
        PrintDatabase(static_cast<uint32_t>(strtoul(argv[2], NULL, 10)));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "modules") == 0) {
        RunModuleFiles(argv[2]);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "damaged") == 0) {
        RunDamagedModules();
        return 0;
    }
#ifndef _WIN32
    if (argc == 2 && strcmp(argv[1], "pe-filter") == 0)
        return FilterPeFiles();
#endif
    fprintf(stderr, "usage: %s databases FIRST COUNT | database SEED | trees FIRST COUNT | modules LIST | damaged"
#ifndef _WIN32
                    " | pe-filter"
#endif
                    "\n",
            argv[0]);
    return 2;
}
