/* Test hooks: faults that a test puts on named platform calls, the one
 * countdown that fails the nth call of a function (and, persistent, every
 * call after it), and the log of the calls made. Process-wide; the tests
 * that use them are single-threaded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"
#include "quvdb_host.h"

static int g_faults[HOST_TARGET_COUNT];

/* The one fault record of the countdown. */
static FAULT_COUNTDOWN g_countdown = {-1, 0, 0, 0};

/* The one pending HostBeforeCall action. */
static int g_beforeTarget = -1;
static int g_beforeCountdown;
static void (*g_beforeAction)(void *);
static void *g_beforeContext;

/* The call log. */
typedef struct LOGGED_CALL {
    int target;
    char *subject;
    int failed;
} LOGGED_CALL;
static int g_logging;
static LOGGED_CALL *g_log;
static int g_logCount;
static int g_logCapacity;

static const char *const g_targetNames[HOST_TARGET_COUNT] = {
    "GetSystemDirectoryA",     "GetWindowsDirectoryA", "GetPrinterDriverDirectoryA",
    "GetVersionExA",           "OpenFile",             "FindFirstFileA",
    "GetFileVersionInfoSizeA", "GetFileVersionInfoA",  "VerQueryValueA",
    "GetPrivateProfileStringA", "GlobalAlloc",         "FindNextFileA",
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

static void ClearLog(void)
{
    for (int i = 0; i < g_logCount; i++)
        free(g_log[i].subject);
    free(g_log);
    g_log = NULL;
    g_logCount = g_logCapacity = 0;
}

static void LogCall(int target, const char *subject, const char *detail, int failed)
{
    if (g_logCount == g_logCapacity) {
        int capacity = g_logCapacity ? g_logCapacity * 2 : 256;
        LOGGED_CALL *grown = (LOGGED_CALL *)realloc(g_log, capacity * sizeof(LOGGED_CALL));
        if (grown == NULL)
            return;
        g_log = grown;
        g_logCapacity = capacity;
    }
    size_t subjectLength = subject ? strlen(subject) : 0;
    size_t detailLength = detail ? strlen(detail) : 0;
    char *text = (char *)malloc(subjectLength + detailLength + 2);
    if (text == NULL)
        return;
    memcpy(text, subject ? subject : "", subjectLength);
    text[subjectLength] = '\0';
    if (detail != NULL) {
        text[subjectLength] = '\n';
        memcpy(text + subjectLength + 1, detail, detailLength + 1);
    }
    g_log[g_logCount].target = target;
    g_log[g_logCount].subject = text;
    g_log[g_logCount].failed = failed;
    g_logCount++;
}

/* The hooked functions ask this once at each call, before their work: the
 * place where a pending HostBeforeCall action runs, the countdown counts
 * and the call is logged. */
int HostFaultOfCall(int target, const char *subject, const char *detail)
{
    if (target < 0 || target >= HOST_TARGET_COUNT)
        return FAULT_NONE;
    if (target == g_beforeTarget && g_beforeCountdown > 0 && --g_beforeCountdown == 0) {
        void (*action)(void *) = g_beforeAction;
        g_beforeTarget = -1;
        g_beforeAction = NULL;
        action(g_beforeContext);
    }
    int failed = TakeFaultCountdown(&g_countdown, target);
    if (g_logging)
        LogCall(target, subject, detail, failed);
    return failed ? FAULT_FAIL : g_faults[target];
}

int HostFaultOf(int target)
{
    return HostFaultOfCall(target, NULL, NULL);
}

BOOL HostTakeGlobalAllocFault(SIZE_T size)
{
    // The size is text only for the call log: not formatted while the log is
    // off, unless an action about to run before this call may turn it on.
    char text[24] = "";
    if (g_logging || g_beforeTarget == HOST_TARGET_GLOBAL_ALLOC)
        snprintf(text, sizeof(text), "%lu", (unsigned long)size);
    return HostFaultOfCall(HOST_TARGET_GLOBAL_ALLOC, text, NULL) == FAULT_FAIL;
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

extern "C" int HostFailCallAt(const char *function, int n, int persistent)
{
    int target = TargetOf(function);
    if (target < 0)
        return 0;
    ArmFaultCountdown(&g_countdown, target, n, persistent);
    return 1;
}

extern "C" int HostFaultsFired(void)
{
    return g_countdown.fired;
}

extern "C" void HostFailGlobalAllocAt(int n)
{
    HostFailCallAt("GlobalAlloc", n, 0);
}

extern "C" int HostSetFault(const char *function, int fault)
{
    int target = TargetOf(function);
    if (target < 0)
        return 0;
    g_faults[target] = fault;
    return 1;
}

extern "C" void HostLogCalls(int on)
{
    ClearLog();
    g_logging = on != 0;
}

extern "C" int HostLoggedCalls(void)
{
    return g_logCount;
}

extern "C" int HostLoggedCall(int i, const char **function, const char **subject, int *failed)
{
    if (i < 0 || i >= g_logCount)
        return 0;
    *function = g_targetNames[g_log[i].target];
    *subject = g_log[i].subject;
    *failed = g_log[i].failed;
    return 1;
}

extern "C" void HostResetFaults(void)
{
    for (int i = 0; i < HOST_TARGET_COUNT; i++)
        g_faults[i] = FAULT_NONE;
    HostFailCallAt("GlobalAlloc", 0, 0);
    g_beforeTarget = -1;
    g_beforeCountdown = 0;
    g_beforeAction = NULL;
    HostLogCalls(0);
}
