// The three commands.
#include <cstdio>
#include <cstring>

#include "quvdb.h"

namespace {

// The list's column heads; a column is at least as wide as its head.
const char kModelHead[] = "model", kLoadHead[] = "LoadDLL", kResHead[] = "ResDLL",
           kVersionHead[] = "Version";

// Runs after an enumeration has failed and reads the state of the file afresh to tell the possible
// causes apart. The parameter error is the enumeration's code, while why is the code met on
// opening the file; only the unreadable case prints why.
void ReportNoDatabase(DWORD error) {
    std::string path = DatabasePath();
    DWORD why = 0;
    switch (ReadDatabaseState(&why)) {
    case DATABASE_READABLE:
        std::fprintf(stderr, "quvdb: %s: no models: %s holds no section: add one section for each model\n",
                     ErrorHead(error).c_str(), path.c_str());
        break;
    case DATABASE_MISSING:
        std::fprintf(stderr, "quvdb: %s: no models: %s does not exist: create it%s\n", ErrorHead(error).c_str(),
                     path.c_str(),
#ifndef _WIN32
                     " (or give --root the folder that stands for drive C:)"
#else
                     ""
#endif
        );
        break;
    case DATABASE_FOLDER:
        std::fprintf(stderr, "quvdb: %s cannot be read: it is a folder, not a file: put the database "
                     "file there in its place\n", path.c_str());
        break;
    case DATABASE_UNREADABLE:
        std::fprintf(stderr, "quvdb: %s cannot be read: %s: give this user read access to it\n",
                     path.c_str(), ErrorHead(why).c_str());
        break;
    }
}

// ERROR_OUTOFMEMORY is taken here as the exports' answer when they have no models to give, so it
// leads to a look at the database file and not to a message about memory. Any other code names the
// call that failed.
void ReportEnumerationFailure(const char* what, DWORD error) {
    if (error == ERROR_OUTOFMEMORY)
        ReportNoDatabase(error);
    else
        std::fprintf(stderr, "quvdb: %s: %s failed: run the command again\n", ErrorHead(error).c_str(), what);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The wider of a running width and a text, counted in bytes, as printf counts when it pads with
// %-*s.
size_t Widest(size_t width, const std::string& text) {
    return text.size() > width ? text.size() : width;
}

}  // namespace

// Asks for the count with no buffer, then fills a buffer of that size. The database can grow
// between the two calls, so a buffer found too small starts both again, at most kEnumerationTries
// times. The code in error counts only when the result is false: a success after a retry leaves
// the earlier code there.
bool EnumerateModels(std::vector<PRINTERDB_RECORD>* records, DWORD* error) {
    for (int attempt = 0; attempt < kEnumerationTries; attempt++) {
        LONG count = 0;
        if (!EnumPrinterDB(NULL, &count)) {
            *error = GetLastError();
            return false;
        }
        // Every attempt starts from blank records, so nothing of a failed one remains.
        records->assign((size_t)(count > 0 ? count : 0), PRINTERDB_RECORD());
        if (count == 0 || EnumPrinterDB(records->data(), &count)) {
            // The second call gets count by address too, so the size follows what it leaves there:
            // if 5 falls to 4, the blank fifth record is dropped.
            records->resize((size_t)count);
            return true;
        }
        *error = GetLastError();
        // Only a buffer that was too small is worth another try; any other error goes to the
        // caller at once.
        if (*error != ERROR_INSUFFICIENT_BUFFER) return false;
    }
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
}

// EnumerateModels gives ERROR_INSUFFICIENT_BUFFER when its tries are used up, so that code is told
// as a changing database and not as a failed call.
void ReportModelsFailure(DWORD error) {
    if (error == ERROR_INSUFFICIENT_BUFFER)
        std::fprintf(stderr, "quvdb: the database keeps changing: run the command again\n");
    else
        ReportEnumerationFailure("EnumPrinterDB", error);
}

// With options.names the text of EnumPrinterModel is printed, otherwise a table or JSON made from
// full records. A failed read ends with EXIT_USAGE, a message on stderr and nothing on stdout.
int RunList(const OPTIONS& options) {
    if (options.names) {
        std::string text;
        DWORD error = 0;
        DWORD count = ReadModelNames(EnumPrinterModel, &text, &error);
        // A count of 0 means failure here, and the code tells a list that kept outgrowing its
        // buffer from the other causes.
        if (count == 0 && error == ERROR_INSUFFICIENT_BUFFER) {
            std::fprintf(stderr, "quvdb: the database keeps changing: run the command again\n");
            return EXIT_USAGE;
        }
        if (count == 0) {
            ReportEnumerationFailure("EnumPrinterModel", error);
            return EXIT_USAGE;
        }
        if (options.json)
            std::printf("{\"count\":%lu,\"names\":%s}\n", (unsigned long)count, JsonText(text).c_str());
        else
            std::printf("%s\n", ShownText(text).c_str());
        return EXIT_ALL_WELL;
    }

    std::vector<PRINTERDB_RECORD> records;
    DWORD error = 0;
    if (!EnumerateModels(&records, &error)) {
        ReportModelsFailure(error);
        return EXIT_USAGE;
    }
    if (options.json) {
        std::string out = "{\"models\":[";
        for (size_t i = 0; i < records.size(); i++) {
            const PRINTERDB_RECORD& r = records[i];
            // The comma goes before each object but the first, so an empty list gives [] and no
            // comma is left at the end.
            out += std::string(i ? "," : "") + "{\"model\":" + JsonText(r.ModelName) +
                   ",\"load\":" + JsonText(r.LoadDLL) + ",\"res\":" + JsonText(r.ResDLL) +
                   ",\"required\":\"" + PackedVersionText(r.Version) + "\"}";
        }
        std::printf("%s]}\n", out.c_str());
        return EXIT_ALL_WELL;
    }
    // sizeof counts the closing zero of the head too: "model" is 6 bytes, so its column starts at
    // 5.
    size_t name = sizeof kModelHead - 1, load = sizeof kLoadHead - 1, res = sizeof kResHead - 1;
    // Widths are taken from the same shown text that the rows print, quotes included: a model name
    // of 7 plain letters needs 9. Measuring the raw names would put the columns out of line.
    for (const PRINTERDB_RECORD& r : records) {
        name = Widest(name, ShownText(Quoted(r.ModelName)));
        load = Widest(load, ShownText(r.LoadDLL));
        res = Widest(res, ShownText(r.ResDLL));
    }
    std::printf("%-*s  %-*s  %-*s  %s\n", (int)name, kModelHead, (int)load, kLoadHead, (int)res, kResHead,
                kVersionHead);
    for (const PRINTERDB_RECORD& r : records)
        std::printf("%-*s  %-*s  %-*s  %s\n", (int)name, ShownText(Quoted(r.ModelName)).c_str(), (int)load,
                    ShownText(r.LoadDLL).c_str(), (int)res, ShownText(r.ResDLL).c_str(),
                    PackedVersionText(r.Version).c_str());
    return EXIT_ALL_WELL;
}

// Asks for the size of the name list first, so that a database without models is reported as that
// and ends with EXIT_USAGE. A lookup that was made and failed ends with EXIT_PROBLEM instead.
int RunLookup(const OPTIONS& options, const std::string& model) {
    LONG size = 0;
    if (EnumPrinterModel(NULL, &size) == 0) {
        ReportEnumerationFailure("EnumPrinterModel", GetLastError());
        return EXIT_USAGE;
    }
    LOOKUP lookup = LookupModel(model);
    if (options.json)
        std::printf("%s\n", LookupJson(lookup).c_str());
    else
        PrintLookup(lookup);
    return lookup.ok ? EXIT_ALL_WELL : EXIT_PROBLEM;
}

namespace {

// What check reads before it checks: the models, the sections as the file
// holds them and the driver tree's folders that cannot be listed.
struct READING {
    // The records come from the export and names from the file itself, so the two lists need not
    // agree.
    std::vector<PRINTERDB_RECORD> records;
    bool enumerated = false;
    // Holds a meaningful code only while enumerated is false.
    DWORD error = 0;
    std::vector<std::string> names;
    std::vector<UNLISTED_FOLDER> unlisted;
};

// Has the signature that RunPhase calls, hence the untyped context. It stops after a failed
// enumeration, because RunCheck then returns without using the other lists.
void ReadDatabase(void* context) {
    READING* reading = (READING*)context;
    reading->enumerated = EnumerateModels(&reading->records, &reading->error);
    if (!reading->enumerated) return;
    reading->names = ReadSectionNames();
    reading->unlisted = FindUnlistedFolders();
}

}  // namespace

// Reads the database, looks for problems in it, then looks up every model, and prints only when
// all of that is done. The status is the same for JSON and text: EXIT_USAGE when the models cannot
// be read, EXIT_PROBLEM when a lookup fails or a problem is found.
int RunCheck(const OPTIONS& options) {
    // The progress line is for a person watching: not in JSON, not in a file.
    PROGRESS progress;
    progress.shown = !options.json && StderrIsTerminal();
    progress.start = MillisecondsNow();
    // A thread count of 0 stands for one thread for each processor.
    unsigned threads = options.threads != 0 ? options.threads : ProcessorCount();

    READING reading;
    BeginPhase(&progress, "reading the database", 0);
    // One thread is enough here and leaves READING with a single writer, so it needs no lock.
    RunPhase(1, ReadDatabase, &reading, &progress);
    if (!reading.enumerated) {
        // The progress line has to go before anything else is written, or the message would land
        // on it.
        ClearProgress(&progress);
        ReportModelsFailure(reading.error);
        return EXIT_USAGE;
    }
    std::vector<PROBLEM> problems = FindDatabaseProblems(reading.names, threads, &progress);
    for (const UNLISTED_FOLDER& folder : reading.unlisted) problems.push_back(UnlistedFolderProblem(folder));
    // The folded names are gathered once and handed to all lookups, which only read them. Without
    // the set, each lookup that finds a value missing would read the section names from the file
    // again.
    FOLDED_NAMES sections;
    for (const std::string& name : reading.names) sections.insert(FoldedName(name));
    std::vector<LOOKUP> lookups = LookupModels(reading.records, threads, &sections, &progress);
    ClearProgress(&progress);
    size_t failed = 0;
    for (const LOOKUP& l : lookups) failed += !l.ok;
    // Problems of the database count even when every model is found.
    int status = failed == 0 && problems.empty() ? EXIT_ALL_WELL : EXIT_PROBLEM;

    if (options.json) {
        std::string out = "{\"models\":[";
        for (size_t i = 0; i < lookups.size(); i++)
            out += std::string(i ? "," : "") + LookupJson(lookups[i]);
        out += "],\"problems\":[";
        for (size_t i = 0; i < problems.size(); i++)
            out += std::string(i ? "," : "") + "{\"model\":" + JsonText(problems[i].model) +
                   ",\"kind\":\"" + problems[i].kind + "\",\"message\":" +
                   JsonText(problems[i].message) + "}";
        std::printf("%s]}\n", out.c_str());
        return status;
    }

    // These columns have no heads, so their widths start at 0.
    size_t name = 0, kind = 0;
    for (const LOOKUP& l : lookups) name = Widest(name, ShownText(Quoted(l.model)));
    for (const PROBLEM& p : problems) kind = Widest(kind, p.kind);
    std::printf("models of %s\n", ShownText(DatabasePath()).c_str());
    for (const LOOKUP& l : lookups)
        std::printf("  %-*s  %s\n", (int)name, ShownText(Quoted(l.model)).c_str(),
                    l.ok ? "OK" : ShownText(ErrorHead(l.error) + ": " + l.message).c_str());
    std::printf("problems of the database%s\n", problems.empty() ? ": none" : "");
    for (const PROBLEM& p : problems)
        std::printf("  %-*s  [%s]: %s\n", (int)kind, p.kind, ShownText(p.model).c_str(),
                    ShownText(p.message).c_str());
    if (status == EXIT_ALL_WELL)
        std::printf("all %lu models OK\n", (unsigned long)lookups.size());
    else
        std::printf("%lu of %lu models fail; %lu problems in the database\n", (unsigned long)failed,
                    (unsigned long)lookups.size(), (unsigned long)problems.size());
    return status;
}
