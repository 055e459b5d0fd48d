/* Test hooks: faults that a test puts on named platform calls. Process-wide;
 * the tests that use them are single-threaded. */
#include <string.h>

#include "host_internal.h"
#include "quvdb_host.h"

static int g_faults[HOST_TARGET_COUNT];
static int g_globalAllocCountdown; /* 0: off; n: the nth GlobalAlloc from now fails */

/* The one pending HostBeforeCall action. */
static int g_beforeTarget = -1;
static int g_beforeCountdown;
static void (*g_beforeAction)(void *);
static void *g_beforeContext;

static const char *const g_targetNames[HOST_TARGET_COUNT] = {
    "GetSystemDirectoryA",     "GetWindowsDirectoryA", "GetPrinterDriverDirectoryA",
    "GetVersionExA",           "OpenFile",             "FindFirstFileA",
    "GetFileVersionInfoSizeA", "GetFileVersionInfoA",  "VerQueryValueA",
    "GetPrivateProfileStringA",
};

static int TargetOf(const char *function)
{
    if (function == NULL)
        return -1;
    for (int i = 0; i < HOST_TARGET_COUNT; i++)
        if (strcmp(g_targetNames[i], function) == 0)
            return i;
    return -1;
}

/* The hooked functions ask this once at each call, before their work: the
 * place where a pending HostBeforeCall action runs. */
int HostFaultOf(int target)
{
    if (target < 0 || target >= HOST_TARGET_COUNT)
        return FAULT_NONE;
    if (target == g_beforeTarget && g_beforeCountdown > 0 && --g_beforeCountdown == 0) {
        void (*action)(void *) = g_beforeAction;
        g_beforeTarget = -1;
        g_beforeAction = NULL;
        action(g_beforeContext);
    }
    return g_faults[target];
}

extern "C" int HostBeforeCall(const char *function, int n, void (*action)(void *), void *context)
{
    int target = TargetOf(function);
    if (target < 0)
        return 0;
    g_beforeTarget = n > 0 && action != NULL ? target : -1;
    g_beforeCountdown = n > 0 ? n : 0;
    g_beforeAction = action;
    g_beforeContext = context;
    return 1;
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
    int target = TargetOf(function);
    if (target < 0)
        return 0;
    g_faults[target] = fault;
    return 1;
}

extern "C" void HostResetFaults(void)
{
    for (int i = 0; i < HOST_TARGET_COUNT; i++)
        g_faults[i] = FAULT_NONE;
    g_globalAllocCountdown = 0;
    g_beforeTarget = -1;
    g_beforeCountdown = 0;
    g_beforeAction = NULL;
}
