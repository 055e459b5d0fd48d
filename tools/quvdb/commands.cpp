// The three commands.
#include <cstdio>
#include <cstring>

#include "quvdb.h"

namespace {

// The list's column heads; a column is at least as wide as its head.
const char kModelHead[] = "model", kLoadHead[] = "LoadDLL", kResHead[] = "ResDLL",
           kVersionHead[] = "Version";

// Picks the advice by whether the database file exists: an existing file without sections needs
// sections added, a missing one has to be created. Outside Windows the second message also
// mentions --root, since drive C: is a folder there.
void ReportNoDatabase(DWORD error) {
    std::string path = DatabasePath();
    std::string why = DatabaseExists() ? path + " holds no section: add one section for each model"
                                       : path + " does not exist: create it"
#ifndef _WIN32
                                                " (or give --root the folder that stands for drive C:)"
#endif
        ;
    std::fprintf(stderr, "quvdb: %s: no models: %s\n", ErrorHead(error).c_str(), why.c_str());
}

// ERROR_OUTOFMEMORY is taken to mean that there are no models, so it gets the advice on filling
// the database. For other codes the advice is to run the command again, with the name of the
// export that failed.
void ReportEnumerationFailure(const char* what, DWORD error) {
    if (error == ERROR_OUTOFMEMORY)
        ReportNoDatabase(error);
    else
        std::fprintf(stderr, "quvdb: %s: %s failed: run the command again\n", ErrorHead(error).c_str(), what);
}

// Quotes inside the text are not escaped, so this serves the text tables only; JSON strings go
// through JsonText.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Folded over a column: each call takes the width so far and returns the larger one.
size_t Widest(size_t width, const std::string& text) {
    return text.size() > width ? text.size() : width;
}

}  // namespace

// Asks for the count, sizes the records, then has them filled. The database can change between the
// two calls, so a buffer that has become too small starts over with a fresh count, up to
// kEnumerationTries times. On false the reason has already been printed, and callers only return
// their exit code.
bool EnumerateModels(std::vector<PRINTERDB_RECORD>* records) {
    for (int attempt = 0; attempt < kEnumerationTries; attempt++) {
        LONG count = 0;
        if (!EnumPrinterDB(NULL, &count)) {
            ReportEnumerationFailure("EnumPrinterDB", GetLastError());
            return false;
        }
        records->assign((size_t)(count > 0 ? count : 0), PRINTERDB_RECORD());
        // With a count of 0 there is nothing to fill, and the second call is skipped.
        if (count == 0 || EnumPrinterDB(records->data(), &count)) {
            // The filling call may change count: if 5 records were sized and it leaves 4, the
            // blank fifth is dropped here.
            records->resize((size_t)count);
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            ReportEnumerationFailure("EnumPrinterDB", GetLastError());
            return false;
        }
    }
    std::fprintf(stderr, "quvdb: the database keeps changing: run the command again\n");
    return false;
}

int RunList(const OPTIONS& options) {
    if (options.names) {
        std::string text;
        DWORD error = 0;
        DWORD count = ReadModelNames(EnumPrinterModel, &text, &error);
        // This error gets the same message as EnumerateModels gives when its tries run out.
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
            std::printf("%s\n", text.c_str());
        return EXIT_ALL_WELL;
    }

    std::vector<PRINTERDB_RECORD> records;
    if (!EnumerateModels(&records)) return EXIT_USAGE;
    if (options.json) {
        std::string out = "{\"models\":[";
        for (size_t i = 0; i < records.size(); i++) {
            const PRINTERDB_RECORD& r = records[i];
            // The comma goes before each element but the first, so an empty list still gives valid
            // JSON.
            out += std::string(i ? "," : "") + "{\"model\":" + JsonText(r.ModelName) +
                   ",\"load\":" + JsonText(r.LoadDLL) + ",\"res\":" + JsonText(r.ResDLL) +
                   ",\"required\":\"" + PackedVersionText(r.Version) + "\"}";
        }
        std::printf("%s]}\n", out.c_str());
        return EXIT_ALL_WELL;
    }
    // sizeof counts the terminating null, hence the minus 1: "model" starts its column at 5. A
    // model AB takes 4 with its quotes and leaves it at 5; ABCD takes 6 and widens it.
    size_t name = sizeof kModelHead - 1, load = sizeof kLoadHead - 1, res = sizeof kResHead - 1;
    for (const PRINTERDB_RECORD& r : records) {
        name = Widest(name, Quoted(r.ModelName));
        load = Widest(load, r.LoadDLL);
        res = Widest(res, r.ResDLL);
    }
    std::printf("%-*s  %-*s  %-*s  %s\n", (int)name, kModelHead, (int)load, kLoadHead, (int)res, kResHead,
                kVersionHead);
    for (const PRINTERDB_RECORD& r : records)
        std::printf("%-*s  %-*s  %-*s  %s\n", (int)name, Quoted(r.ModelName).c_str(), (int)load,
                    r.LoadDLL, (int)res, r.ResDLL, PackedVersionText(r.Version).c_str());
    return EXIT_ALL_WELL;
}

int RunLookup(const OPTIONS& options, const std::string& model) {
    LONG size = 0;
    // Asking only for the size tells an unreadable or empty database, which ends in EXIT_USAGE,
    // from a model whose lookup fails, which ends in EXIT_PROBLEM.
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

int RunCheck(const OPTIONS& options) {
    std::vector<PRINTERDB_RECORD> records;
    if (!EnumerateModels(&records)) return EXIT_USAGE;
    // The progress line is for a person watching: not in JSON, not in a file.
    PROGRESS shown;
    // NULL turns the progress line off in both LookupModels and ClearProgress.
    PROGRESS* progress = !options.json && StderrIsTerminal() ? &shown : NULL;
    std::vector<LOOKUP> lookups = LookupModels(
        records, options.threads != 0 ? options.threads : ProcessorCount(), progress);
    size_t failed = 0;
    for (const LOOKUP& l : lookups) failed += !l.ok;
    std::vector<PROBLEM> problems = FindDatabaseProblems();
    // Cleared only after the search for problems, so the line stays visible during it, but before
    // the report, which may go to the same terminal.
    ClearProgress(progress);
    // Either kind of trouble is enough: with 0 failed lookups and 1 database problem the status is
    // still EXIT_PROBLEM.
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

    // These columns have no heads, so the widths start at 0.
    size_t name = 0, kind = 0;
    for (const LOOKUP& l : lookups) name = Widest(name, Quoted(l.model));
    for (const PROBLEM& p : problems) kind = Widest(kind, p.kind);
    std::printf("models of %s\n", DatabasePath().c_str());
    for (const LOOKUP& l : lookups)
        std::printf("  %-*s  %s\n", (int)name, Quoted(l.model).c_str(),
                    l.ok ? "OK" : (ErrorHead(l.error) + ": " + l.message).c_str());
    std::printf("problems of the database%s\n", problems.empty() ? ": none" : "");
    for (const PROBLEM& p : problems)
        std::printf("  %-*s  [%s]: %s\n", (int)kind, p.kind, p.model.c_str(), p.message.c_str());
    if (status == EXIT_ALL_WELL)
        std::printf("all %lu models OK\n", (unsigned long)lookups.size());
    else
        std::printf("%lu of %lu models fail; %lu problems in the database\n", (unsigned long)failed,
                    (unsigned long)lookups.size(), (unsigned long)problems.size());
    return status;
}
