/* The stand-in's settings, read at every call so one process can change them.
 * getenv may run on many threads at once; a change of the environment
 * (setenv, unsetenv) may not run beside it, so a process changes a setting
 * only while no other thread calls into the stand-in. */
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"

const char *HostRootDir(void)
{
    const char *root = getenv("QUVDB_HOST_ROOT");
    if (root == NULL || root[0] == '\0')
        return NULL;
    return root;
}

BOOL HostIsPlatform9x(void)
{
    const char *platform = getenv("QUVDB_HOST_PLATFORM");
    return platform != NULL && strcmp(platform, "9x") == 0;
}

UINT HostCodePage(void)
{
    const char *codePage = getenv("QUVDB_HOST_CODEPAGE");
    return codePage != NULL && strcmp(codePage, "932") == 0 ? 932 : 1252;
}
