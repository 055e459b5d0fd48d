// Every model of the database looked up, on as many threads as asked: the
// exports may run on any number of threads at once. Each result goes to its
// model's place, so the output keeps the database's order whatever the
// threads' timing.
#include "quvdb.h"

namespace {

struct SHARED {
    const std::vector<PRINTERDB_RECORD>* records;
    std::vector<LOOKUP>* lookups;
    const FOLDED_NAMES* sections;
    std::atomic<size_t> next;  // the model that the next free thread takes
    PROGRESS* progress;
};

void LookUpRemaining(void* context) {
    SHARED* shared = (SHARED*)context;
    for (size_t i; (i = shared->next++) < shared->records->size();) {
        (*shared->lookups)[i] = LookupModel((*shared->records)[i].ModelName, shared->sections);
        shared->progress->done++;
    }
}

}  // namespace

std::vector<LOOKUP> LookupModels(const std::vector<PRINTERDB_RECORD>& records, unsigned threads,
                                 const FOLDED_NAMES* sections, PROGRESS* progress) {
    std::vector<LOOKUP> lookups(records.size());
    SHARED shared;
    shared.records = &records;
    shared.lookups = &lookups;
    shared.sections = sections;
    shared.next = 0;
    shared.progress = progress;
    if (threads > records.size()) threads = (unsigned)records.size();
    BeginPhase(progress, "looking up models", records.size());
    RunPhase(threads, LookUpRemaining, &shared, progress);
    return lookups;
}
