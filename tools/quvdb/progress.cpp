// The progress line of check: the phase it is in and how far that phase
// is, redrawn in place on stderr while the work goes on elsewhere.
#include <cstdio>

#include "quvdb.h"

void BeginPhase(PROGRESS* progress, const char* phase, size_t total) {
    progress->phase = phase;
    progress->total = total;
    progress->done = 0;
    DrawProgress(progress);
}

// Drawn over the last line: a carriage return, the new text, and spaces for
// what the last one had beyond it.
void DrawProgress(void* context) {
    PROGRESS* progress = (PROGRESS*)context;
    if (!progress->shown) return;
    char line[128];
    unsigned long seconds = (MillisecondsNow() - progress->start) / 1000ul;
    int length = progress->total == 0
                     ? std::snprintf(line, sizeof line, "%s, %lu s", progress->phase, seconds)
                     : std::snprintf(line, sizeof line, "%s %lu/%lu, %lu s", progress->phase,
                                     (unsigned long)progress->done.load(),
                                     (unsigned long)progress->total, seconds);
    if (length <= 0) return;
    size_t width = (size_t)length < sizeof line ? (size_t)length : sizeof line - 1;
    std::fprintf(stderr, "\r%s%*s", line, (int)(progress->width > width ? progress->width - width : 0),
                 "");
    std::fflush(stderr);
    if (width > progress->width) progress->width = width;
}

void RunPhase(unsigned threads, WORK work, void* context, PROGRESS* progress) {
    if (threads < 1) threads = 1;
    // One thread and no line to redraw: the work on this thread. Otherwise
    // this thread redraws while others work; when no thread can be
    // started, it works itself.
    bool alongside = threads > 1 || progress->shown;
    unsigned started =
        alongside ? RunOnThreads(threads, work, context, progress->shown ? DrawProgress : NULL, progress)
                  : 0;
    if (started == 0) work(context);
    DrawProgress(progress);
}

void ClearProgress(PROGRESS* progress) {
    if (!progress->shown || progress->width == 0) return;
    std::fprintf(stderr, "\r%*s\r", (int)progress->width, "");
    std::fflush(stderr);
    progress->width = 0;
}
