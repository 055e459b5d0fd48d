// Threads, a clock and the terminal test, each platform's own: Windows has
// them in kernel32; the host build's stand-in has none of them, so there they
// come from POSIX.
#include "quvdb.h"

namespace {

// Each lookup needs little stack (the tree walk is bounded by the path
// length), so a thread reserves what a Windows thread reserves by default;
// many of them still fit in a 32-bit address space.
const size_t kThreadStack = 1u << 20;
const unsigned kTickMs = 100;  // how often the waiting thread is called back

}  // namespace

#ifdef _WIN32

namespace {

struct START {
    WORK work;
    void* context;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    START* start = (START*)parameter;
    start->work(start->context);
    return 0;
}

}  // namespace

unsigned ProcessorCount() {
    SYSTEM_INFO info;
    ZeroMemory(&info, sizeof info);
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (unsigned)info.dwNumberOfProcessors : 1;
}

unsigned RunOnThreads(unsigned count, WORK work, void* context, WORK tick, void* tickContext) {
    START start = {work, context};
    std::vector<HANDLE> threads;
    for (unsigned i = 0; i < count; i++) {
        HANDLE thread = CreateThread(NULL, kThreadStack, ThreadMain, &start,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (thread == NULL) break;
        threads.push_back(thread);
    }
    // A wait that times out calls tick: at most once a tick, however many
    // threads end in between.
    for (HANDLE thread : threads) {
        while (WaitForSingleObject(thread, kTickMs) == WAIT_TIMEOUT)
            if (tick != NULL) tick(tickContext);
        CloseHandle(thread);
    }
    return (unsigned)threads.size();
}

unsigned long MillisecondsNow() {
    return GetTickCount();
}

bool StderrIsTerminal() {
    // Only a console takes the carriage return as a redraw; a file or pipe
    // would keep every line.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != NULL && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

#else

#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

struct START {
    WORK work;
    void* context;
    pthread_mutex_t lock;
    pthread_cond_t ended;
    unsigned running;
};

void* ThreadMain(void* parameter) {
    START* start = (START*)parameter;
    start->work(start->context);
    pthread_mutex_lock(&start->lock);
    start->running--;
    pthread_cond_signal(&start->ended);
    pthread_mutex_unlock(&start->lock);
    return NULL;
}

struct timespec Later(struct timespec at, unsigned ms) {
    at.tv_nsec += (long)(ms % 1000) * 1000000L;
    at.tv_sec += ms / 1000 + at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

}  // namespace

unsigned ProcessorCount() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}

unsigned RunOnThreads(unsigned count, WORK work, void* context, WORK tick, void* tickContext) {
    START start;
    start.work = work;
    start.context = context;
    start.running = 0;
    pthread_mutex_init(&start.lock, NULL);
    pthread_condattr_t clock;
    pthread_condattr_init(&clock);
    pthread_condattr_setclock(&clock, CLOCK_MONOTONIC);
    pthread_cond_init(&start.ended, &clock);
    pthread_condattr_destroy(&clock);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kThreadStack);

    std::vector<pthread_t> threads;
    pthread_mutex_lock(&start.lock);
    for (unsigned i = 0; i < count; i++) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, ThreadMain, &start) != 0) break;
        threads.push_back(thread);
        start.running++;
    }
    // tick is called each time a whole tick passes, without the lock.
    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    due = Later(due, kTickMs);
    while (start.running > 0) {
        if (pthread_cond_timedwait(&start.ended, &start.lock, &due) != ETIMEDOUT) continue;
        pthread_mutex_unlock(&start.lock);
        if (tick != NULL) tick(tickContext);
        clock_gettime(CLOCK_MONOTONIC, &due);
        due = Later(due, kTickMs);
        pthread_mutex_lock(&start.lock);
    }
    pthread_mutex_unlock(&start.lock);
    for (pthread_t thread : threads) pthread_join(thread, NULL);
    pthread_attr_destroy(&attributes);
    pthread_cond_destroy(&start.ended);
    pthread_mutex_destroy(&start.lock);
    return (unsigned)threads.size();
}

unsigned long MillisecondsNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long)now.tv_sec * 1000ul + (unsigned long)(now.tv_nsec / 1000000L);
}

bool StderrIsTerminal() {
    return isatty(2) != 0;
}

#endif
