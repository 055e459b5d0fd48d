// Every model of the database looked up, on as many threads as asked: the
// exports may run on any number of threads at once. Each result goes to its
// model's place, so the output keeps the database's order whatever the
// threads' timing.
#include <atomic>
#include <cstdio>

#include "quvdb.h"

namespace {

struct SHARED {
    const std::vector<PRINTERDB_RECORD>* records;
    std::vector<LOOKUP>* lookups;
    std::atomic<size_t> next;  // the model that the next free thread takes
    std::atomic<size_t> done;
    PROGRESS* progress;
};

void LookUpRemaining(void* context) {
    SHARED* shared = (SHARED*)context;
    for (size_t i; (i = shared->next++) < shared->records->size();) {
        (*shared->lookups)[i] = LookupModel((*shared->records)[i].ModelName);
        shared->done++;
    }
}

// Drawn over the last line: a carriage return, the new text, and spaces for
// what the last one had beyond it.
void DrawProgress(void* context) {
    SHARED* shared = (SHARED*)context;
    PROGRESS* progress = shared->progress;
    char line[96];
    int length = std::snprintf(line, sizeof line, "checking %lu/%lu models, %lu s",
                               (unsigned long)shared->done.load(),
                               (unsigned long)shared->records->size(),
                               (MillisecondsNow() - progress->start) / 1000ul);
    if (length <= 0) return;
    size_t width = (size_t)length < sizeof line ? (size_t)length : sizeof line - 1;
    std::fprintf(stderr, "\r%s%*s", line, (int)(progress->width > width ? progress->width - width : 0),
                 "");
    std::fflush(stderr);
    if (width > progress->width) progress->width = width;
}

}  // namespace

std::vector<LOOKUP> LookupModels(const std::vector<PRINTERDB_RECORD>& records, unsigned threads,
                                 PROGRESS* progress) {
    std::vector<LOOKUP> lookups(records.size());
    SHARED shared;
    shared.records = &records;
    shared.lookups = &lookups;
    shared.next = 0;
    shared.done = 0;
    shared.progress = progress;
    if (threads > records.size()) threads = (unsigned)records.size();
    if (progress != NULL) {
        progress->start = MillisecondsNow();
        DrawProgress(&shared);
    }
    // One thread and no line to redraw: the lookups on this thread, one
    // after another. Otherwise this thread redraws while others look up;
    // when no thread can be started, it looks up itself.
    bool alongside = threads > 1 || (threads == 1 && progress != NULL);
    unsigned started = alongside ? RunOnThreads(threads, LookUpRemaining, &shared,
                                                progress != NULL ? DrawProgress : NULL, &shared)
                                 : 0;
    if (started == 0) LookUpRemaining(&shared);
    if (progress != NULL) DrawProgress(&shared);
    return lookups;
}

void ClearProgress(PROGRESS* progress) {
    if (progress == NULL || progress->width == 0) return;
    std::fprintf(stderr, "\r%*s\r", (int)progress->width, "");
    std::fflush(stderr);
    progress->width = 0;
}
