/* Test hooks: faults that a test puts on named platform calls, the one
 * countdown that fails the nth call of a function (and, persistent, every
 * call after it), and the log of the calls made. Process-wide, under one
 * lock. Every hooked call of the stand-in asks here first, from whatever
 * thread it runs on: while nothing is armed that is one atomic read, so
 * threads calling at once neither wait for each other nor touch the rest. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "host_internal.h"
#include "quvdb_host.h"

static pthread_mutex_t g_faultLock = PTHREAD_MUTEX_INITIALIZER;

/* Nonzero while any hook below is armed; read without the lock. */
static int g_armed;

static int g_faults[FAULT_CALL_COUNT];

/* The one fault record of the countdown. */
static FAULT_COUNTDOWN g_countdown = {-1, 0, 0, 0};

/* The one pending HostBeforeCall action. */
static int g_beforeTarget = -1;
static int g_beforeCountdown;
static void (*g_beforeAction)(void *);
static void *g_beforeContext;

/* The module or function that LoadLibraryExA or GetProcAddress does not
 * give ("" for none). */
static char g_unbindable[64];

/* The call log. */
typedef struct LOGGED_CALL {
    int target;
    char *subject;
    int failed;
} LOGGED_CALL;
static int g_logging;
static LOGGED_CALL *g_log;
static size_t g_logCount;
static size_t g_logCapacity;

/* Under g_faultLock, after any change of a hook. */
static void UpdateArmed(void)
{
    int armed = g_logging || g_countdown.target >= 0 || g_beforeTarget >= 0 || g_unbindable[0] != '\0';
    for (int i = 0; i < FAULT_CALL_COUNT; i++)
        armed |= g_faults[i] != FAULT_NONE;
    __atomic_store_n(&g_armed, armed, __ATOMIC_RELEASE);
}

static BOOL AnyArmed(void)
{
    return __atomic_load_n(&g_armed, __ATOMIC_ACQUIRE) != 0;
}

static void ClearLog(void)
{
    for (size_t i = 0; i < g_logCount; i++)
        free(g_log[i].subject);
    free(g_log);
    g_log = NULL;
    g_logCount = g_logCapacity = 0;
}

static void LogCall(int target, const char *subject, const char *detail, int failed)
{
    LOGGED_CALL *grown = (LOGGED_CALL *)HostGrow(g_log, &g_logCapacity, g_logCount + 1, sizeof(LOGGED_CALL), 256);
    if (grown == NULL)
        return;
    g_log = grown;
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
 * and the call is logged. The action runs outside the lock, as it may call
 * hooked functions itself. */
int HostFaultOfCall(int target, const char *subject, const char *detail)
{
    if (target < 0 || target >= FAULT_CALL_COUNT || !AnyArmed())
        return FAULT_NONE;
    void (*action)(void *) = NULL;
    void *context = NULL;
    pthread_mutex_lock(&g_faultLock);
    if (target == g_beforeTarget && g_beforeCountdown > 0 && --g_beforeCountdown == 0) {
        action = g_beforeAction;
        context = g_beforeContext;
        g_beforeTarget = -1;
        g_beforeAction = NULL;
        UpdateArmed();
    }
    pthread_mutex_unlock(&g_faultLock);
    if (action != NULL)
        action(context);
    pthread_mutex_lock(&g_faultLock);
    int failed = TakeFaultCountdown(&g_countdown, target);
    if (g_logging)
        LogCall(target, subject, detail, failed);
    int fault = failed ? FAULT_FAIL : g_faults[target];
    pthread_mutex_unlock(&g_faultLock);
    return fault;
}

int HostFaultOf(int target)
{
    return HostFaultOfCall(target, NULL, NULL);
}

BOOL HostTakeGlobalAllocFault(SIZE_T size)
{
    // The size is text only for the call log: not formatted while nothing
    // is armed.
    if (!AnyArmed())
        return FALSE;
    char text[24];
    snprintf(text, sizeof(text), "%lu", (unsigned long)size);
    return HostFaultOfCall(FAULT_CALL_GLOBAL_ALLOC, text, NULL) == FAULT_FAIL;
}

extern "C" int HostBeforeCall(const char *function, int n, void (*action)(void *), void *context)
{
    int target = FaultCallOf(function);
    if (target < 0)
        return 0;
    pthread_mutex_lock(&g_faultLock);
    g_beforeTarget = n > 0 && action != NULL ? target : -1;
    g_beforeCountdown = n > 0 ? n : 0;
    g_beforeAction = action;
    g_beforeContext = context;
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
    return 1;
}

extern "C" int HostFailCallAt(const char *function, int n, int persistent)
{
    int target = FaultCallOf(function);
    if (target < 0)
        return 0;
    pthread_mutex_lock(&g_faultLock);
    ArmFaultCountdown(&g_countdown, target, n, persistent);
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
    return 1;
}

extern "C" int HostFaultsFired(void)
{
    pthread_mutex_lock(&g_faultLock);
    int fired = g_countdown.fired;
    pthread_mutex_unlock(&g_faultLock);
    return fired;
}

extern "C" void HostFailGlobalAllocAt(int n)
{
    HostFailCallAt("GlobalAlloc", n, 0);
}

extern "C" int HostSetFault(const char *function, int fault)
{
    int target = FaultCallOf(function);
    if (target < 0)
        return 0;
    pthread_mutex_lock(&g_faultLock);
    g_faults[target] = fault;
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
    return 1;
}

extern "C" void HostFailBinding(const char *name)
{
    pthread_mutex_lock(&g_faultLock);
    snprintf(g_unbindable, sizeof(g_unbindable), "%s", name != NULL ? name : "");
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
}

BOOL HostBindingFails(const char *name)
{
    if (!AnyArmed() || name == NULL)
        return FALSE;
    pthread_mutex_lock(&g_faultLock);
    BOOL fails = g_unbindable[0] != '\0' && strcasecmp(g_unbindable, name) == 0;
    pthread_mutex_unlock(&g_faultLock);
    return fails;
}

extern "C" void HostLogCalls(int on)
{
    pthread_mutex_lock(&g_faultLock);
    ClearLog();
    g_logging = on != 0;
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
}

extern "C" int HostLoggedCalls(void)
{
    pthread_mutex_lock(&g_faultLock);
    int count = (int)g_logCount;
    pthread_mutex_unlock(&g_faultLock);
    return count;
}

extern "C" int HostLoggedCall(int i, const char **function, const char **subject, int *failed)
{
    pthread_mutex_lock(&g_faultLock);
    BOOL inLog = i >= 0 && (size_t)i < g_logCount;
    if (inLog) {
        *function = FaultCallName(g_log[i].target);
        *subject = g_log[i].subject;
        *failed = g_log[i].failed;
    }
    pthread_mutex_unlock(&g_faultLock);
    return inLog;
}

extern "C" void HostResetFaults(void)
{
    pthread_mutex_lock(&g_faultLock);
    for (int i = 0; i < FAULT_CALL_COUNT; i++)
        g_faults[i] = FAULT_NONE;
    ArmFaultCountdown(&g_countdown, FAULT_CALL_GLOBAL_ALLOC, 0, 0);
    g_beforeTarget = -1;
    g_beforeCountdown = 0;
    g_beforeAction = NULL;
    ClearLog();
    g_logging = 0;
    g_unbindable[0] = '\0';
    UpdateArmed();
    pthread_mutex_unlock(&g_faultLock);
}
