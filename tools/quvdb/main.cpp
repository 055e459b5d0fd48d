// quvdb: tells an administrator what the printer-model database holds and why
// a model's lookup fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "quvdb.h"

namespace {

// Turns the command line into one call of RunList, RunLookup or RunCheck, whose result is the exit
// status. main first reads the whole line into OPTIONS and a list of words, then answers help or
// version, then checks that words and options fit together, and only then asks the platform for
// its Windows directory. On the host build UseHostSettings must run before that, because it puts
// the root and platform into the environment. Refusals go through UsageError, which writes to
// stderr and hands back the status to return.
const char kUsage[] =
    "usage: quvdb [OPTIONS] list [--names]\n"
    "       quvdb [OPTIONS] lookup MODEL\n"
    "       quvdb [OPTIONS] check [-j N]\n"
    "\n"
    "Reads quvdb.ini in the Windows directory through QUVDB32.\n"
    "  list          one row per model: its name, LoadDLL, ResDLL and required version\n"
    "  list --names  the model names as EnumPrinterModel joins them\n"
    "  lookup MODEL  the modules a lookup of MODEL chooses and their versions, or why it fails\n"
    "  check         looks every model up and checks the database itself\n"
    "\n"
    "options:\n"
    "  --json            print one JSON document (UTF-8) instead of text\n"
    "  -j N              check: check the sections and look the models up on N threads\n"
    "                    at once (1 to 1024; default: one for each processor); the\n"
    "                    output is the same; given once (a second -j is a usage error)\n"
#ifndef _WIN32
    "  --root DIR        the folder that stands for drive C: (sets QUVDB_HOST_ROOT)\n"
    "  --platform nt|9x  the platform family to report (sets QUVDB_HOST_PLATFORM)\n"
#else
    "  --root, --platform  options of the host build only: on Windows quvdb reads\n"
    "                    the system's own folders and platform\n"
#endif
#ifdef _WIN32
    "  -h, --help, /?    print this text\n"
#else
    "  -h, --help        print this text\n"
#endif
    "  --version         print the tool's version (with --json, as a JSON object)\n"
    "\n"
    "While check runs and stderr is a terminal (and --json is not given), a line\n"
    "there tells which phase it is in (reading the database, checking sections,\n"
    "looking up models), how far that phase is and for how long check has run,\n"
    "redrawn in place at least once a second; at the end it is overwritten with\n"
    "spaces (\"\\r\", spaces, \"\\r\"). Text output shows control bytes as \\xHH.\n"
    "\n"
    "exit status: 0 all well, 1 a problem found, 2 a usage error, no database, a\n"
    "database that cannot be read or keeps changing, or a failed enumeration\n"
    "(with --json nothing is written to stdout then)\n";

// The message may quote an argument, so it passes through ShownText, which turns control bytes
// into \xHH; the line breaks of the hint stand in the format and stay real.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "quvdb: %s\n(quvdb --help tells the commands)\n", ShownText(message).c_str());
    return EXIT_USAGE;
}

// "/?", the help of a Windows command; on the host a word like any other.
bool IsHelpWord(const std::string& arg) {
#ifdef _WIN32
    return arg == "/?";
#else
    (void)arg;
    return false;
#endif
}

// A number of threads: decimal digits only, 1 to MAX_THREADS.
bool ParseThreads(const std::string& text, unsigned* threads) {
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (unsigned)(c - '0');
        // Tested after each digit, so value is at most 1024 before it is multiplied and cannot
        // wrap, however long the text: "1025" goes 1, 10, 102, 1025 and is refused there. Leading
        // zeros pass: "004" gives 4.
        if (value > MAX_THREADS) return false;
    }
    *threads = value;
    // "" and "0" get this far with value 0 and are refused here, since 0 in OPTIONS means one
    // thread for each processor. *threads is already overwritten by then, so go by the result.
    return !text.empty() && value >= 1;
}

#ifndef _WIN32
// The stand-in reads its settings at every call: set them for this run.
int UseHostSettings(const char* root, const char* platform) {
    // NULL means the option was not given; a value already in the environment then stays in force.
    if (platform != NULL) {
        if (std::strcmp(platform, "nt") != 0 && std::strcmp(platform, "9x") != 0)
            return UsageError(std::string("--platform takes nt or 9x, not \"") + platform + "\"");
        setenv("QUVDB_HOST_PLATFORM", platform, 1);
    }
    if (root != NULL) {
        // Gives an absolute path with links resolved, in a buffer that realpath allocates; setenv
        // copies it, so it can be freed right after.
        char* full = realpath(root, NULL);
        if (full == NULL)
            return UsageError(std::string("the root ") + root + " does not exist: give --root the "
                              "folder that stands for drive C:");
        setenv("QUVDB_HOST_ROOT", full, 1);
        std::free(full);
    }
    // Read back from the environment, so that the checks below cover an inherited root as well as
    // one from --root.
    const char* current = std::getenv("QUVDB_HOST_ROOT");
    if (current == NULL || current[0] == '\0')
        return UsageError("no root: give --root DIR or set QUVDB_HOST_ROOT to the folder that "
                          "stands for drive C:");
    struct stat folder;
    // realpath also succeeds on a plain file, so a --root that names one is caught here.
    if (stat(current, &folder) != 0 || !S_ISDIR(folder.st_mode))
        return UsageError(std::string("the root ") + current + " is not a folder: give --root the "
                          "folder that stands for drive C:");
    return EXIT_ALL_WELL;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    OPTIONS options;
    std::vector<std::string> words;
#ifndef _WIN32
    const char* root = NULL;
    const char* platform = NULL;
#endif
    bool optionsEnd = false;
    bool threadsGiven = false;
    const char* info = NULL;  // --help or --version, done once the line is read
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // After "--" everything is a word, so "lookup -- --json" asks for a model called "--json".
        // An empty argument counts as a word too, which lets the check for an empty model name
        // answer it.
        if (optionsEnd || arg.empty() || (arg[0] != '-' && !IsHelpWord(arg)) || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help" || IsHelpWord(arg) || arg == "--version") {
            // The first of them wins, and reading goes on, so a --json after --version still
            // counts and a later unknown option is still refused.
            if (info == NULL) info = argv[i];
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--names") {
            // "--json" does not match, as its second character is '-'; "-json" does, and is
            // refused for the value "son".
            options.names = true;
        } else if (arg.compare(0, 2, "-j") == 0) {
            // -j N or -jN, as make takes it.
            if (threadsGiven) return UsageError("-j is given twice: give it once");
            if (arg == "-j" && i + 1 == argc)
                return UsageError("-j needs a number of threads, such as -j 4");
            // "-j4" gives "4"; a lone "-j" takes the next argument whatever it looks like and
            // steps i past it.
            std::string value = arg == "-j" ? argv[++i] : arg.substr(2);
            if (!ParseThreads(value, &options.threads))
                return UsageError("-j takes a number of threads from 1 to " +
                                  std::to_string(MAX_THREADS) + ", not \"" + value + "\"");
            threadsGiven = true;
#ifndef _WIN32
        } else if (arg == "--root" || arg == "--platform") {
            // Unlike -j, these may be repeated: the last value holds.
            if (i + 1 == argc) return UsageError(arg + " needs a value");
            (arg == "--root" ? root : platform) = argv[++i];
#else
        } else if (arg == "--root" || arg == "--platform") {
            return UsageError(arg + " belongs to the host build: on Windows quvdb reads the "
                              "system's own Windows directory");
#endif
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (info != NULL) {
        if (!words.empty())
            return UsageError(std::string(info) + " takes no command or operand: \"" + words[0] + "\"");
        if (std::string(info) != "--version")
            std::fputs(kUsage, stdout);
        else if (options.json)
            std::printf("{\"version\":\"%s\"}\n", QUVDB32_VERSION_TEXT);
        else
            std::printf("quvdb %s\n", QUVDB32_VERSION_TEXT);
        return EXIT_ALL_WELL;
    }
    if (words.empty()) return UsageError("no command: give list, lookup MODEL or check");
    const std::string& command = words[0];
    // Counts the command itself, so words[operands] is the first word too many.
    size_t operands = command == "lookup" ? 2 : 1;
    if (command != "list" && command != "lookup" && command != "check")
        return UsageError("unknown command \"" + command + "\": give list, lookup MODEL or check");
    // words is not empty here, so only lookup can fall short.
    if (words.size() < operands) return UsageError("lookup needs the name of a model");
    if (words.size() > operands)
        return UsageError("too many arguments for " + command + ": \"" + words[operands] + "\"");
    if (options.names && command != "list") return UsageError("--names goes with list only");
    if (threadsGiven && command != "check") return UsageError("-j goes with check only");
    // words[1] exists: the count was checked above.
    if (command == "lookup" && words[1].empty())
        return UsageError("the model name is empty: give the name of a section of quvdb.ini");
#ifndef _WIN32
    int settings = UseHostSettings(root, platform);
    if (settings != EXIT_ALL_WELL) return settings;
#endif
    if (WindowsFolder().empty())
        return UsageError("the Windows directory cannot be had, so there is no database to read");

    if (command == "list") return RunList(options);
    if (command == "lookup") return RunLookup(options, words[1]);
    // Only check is left, as unknown commands were refused above.
    return RunCheck(options);
}
