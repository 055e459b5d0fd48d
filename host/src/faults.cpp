/* Test hooks: faults that a test puts on named platform calls. Process-wide;
 * the tests that use them are single-threaded. */
#include <string.h>

#include "host_internal.h"
#include "quvdb_host.h"

static int g_faults[HOST_TARGET_COUNT];
static int g_globalAllocCountdown; /* 0: off; n: the nth GlobalAlloc from now fails */

static const char *const g_targetNames[HOST_TARGET_COUNT] = {
    "GetSystemDirectoryA",     "GetWindowsDirectoryA", "GetPrinterDriverDirectoryA",
    "GetVersionExA",           "OpenFile",             "FindFirstFileA",
    "GetFileVersionInfoSizeA", "GetFileVersionInfoA",  "VerQueryValueA",
    "GetPrivateProfileStringA",
};

int HostFaultOf(int target)
{
    if (target < 0 || target >= HOST_TARGET_COUNT)
        return HOST_FAULT_NONE;
    return g_faults[target];
}

BOOL HostTakeGlobalAllocFault(void)
{
    if (g_globalAllocCountdown <= 0)
        return FALSE;
    g_globalAllocCountdown--;
    return g_globalAllocCountdown == 0;
}

extern "C" void HostFailGlobalAllocAt(int n)
{
    g_globalAllocCountdown = n > 0 ? n : 0;
}

extern "C" int HostSetFault(const char *function, int fault)
{
    if (function == NULL)
        return 0;
    for (int i = 0; i < HOST_TARGET_COUNT; i++) {
        if (strcmp(g_targetNames[i], function) == 0) {
            g_faults[i] = fault;
            return 1;
        }
    }
    return 0;
}

extern "C" void HostResetFaults(void)
{
    for (int i = 0; i < HOST_TARGET_COUNT; i++)
        g_faults[i] = HOST_FAULT_NONE;
    g_globalAllocCountdown = 0;
}
