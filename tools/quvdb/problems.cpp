// Faults of the database itself, found from the sections as the file holds
// them (the profile function's section list, which keeps duplicates and the
// full names) and their raw values. Copies of a name are found in one pass
// over the folded names; the sections are then checked on many threads,
// each into its own place, so the problems keep the file's order.
#include <unordered_map>

#include "quvdb.h"

namespace {

void Add(std::vector<PROBLEM>* problems, const std::string& model, const char* kind,
         const std::string& message) {
    problems->push_back(PROBLEM{model, kind, message});
}

// Each name that the list makes of the section is checked: a long name
// cut, and a ',' that splits it into several (whose parts may each fit).
void CheckName(std::vector<PROBLEM>* problems, const std::string& section) {
    std::vector<std::string> parts = WalkedNames(section), listed = ListedNames(section);
    for (size_t i = 0; i < parts.size(); i++)
        if (listed[i] != parts[i])
            Add(problems, section, "name-cut",
                (parts.size() == 1 ? "the section name is " : "the name \"" + parts[i] + "\" is ") +
                    std::to_string(parts[i].size()) + " bytes long; the model list keeps at most " +
                    std::to_string(kModelNameBytes) + " (\"" + listed[i] +
                    "\"), and a lookup of that name does not find this section: "
                    "shorten the name to " + std::to_string(kModelNameBytes) + " bytes or fewer");
    if (section.find(',') != std::string::npos) {
        std::string shown;
        for (size_t i = 0; i < listed.size(); i++)
            shown += std::string(i == 0 ? "" : i + 1 == listed.size() ? " and " : ", ") + "\"" +
                     listed[i] + "\"";
        Add(problems, section, "name-comma",
            "the section name holds ','; it is listed as " +
                std::string(listed.size() == 1 ? "the model " : "the models ") + shown +
                ", and a lookup of " + (listed.size() == 1 ? "that name" : "those names") +
                " does not find this section: remove the ',' from the name");
    }
}

// Expects a value that is not empty; CheckKeys reports an empty one itself and does not come here
// with it.
void CheckModule(std::vector<PROBLEM>* problems, const std::string& section, const char* key,
                 const std::string& value) {
    std::string reason = NotBareReason(value);
    if (!reason.empty())
        Add(problems, section, "not-bare-name",
            std::string(key) + "=" + value + " " + reason +
                "; modules are searched by bare file name, so it is never found: "
                "give the file name only");
}

void CheckKeys(std::vector<PROBLEM>* problems, const std::string& section) {
    static const char* const kKeys[] = {"LoadDLL", "ResDLL", "Version"};
    static const char* const kWhat[] = {"the main module's file name", "the resource module's file name",
                                        "the lowest acceptable version, such as 1.0.0.0"};
    for (int k = 0; k < 3; k++) {
        std::string value = ReadValue(section, kKeys[k]);
        bool whole = true;
        size_t length = value.size() < kValueBytes ? value.size() : ReadValueLength(section, kKeys[k], &whole);
        if (length > kValueBytes) {
            Add(problems, section, "value-too-long",
                std::string(kKeys[k]) + " is " + (whole ? "" : "over ") + std::to_string(length) +
                    " bytes long; lookups read " +
                    "only its first " + std::to_string(kValueBytes) +
                    ", so they never search for the value the file gives: shorten it to " +
                    std::to_string(kValueBytes) + " bytes or fewer");
        } else if (value.empty()) {
            Add(problems, section, "key-missing",
                std::string(kKeys[k]) + " is missing or empty, so every lookup of the model fails: add " +
                    kKeys[k] + "=" + "<" + kWhat[k] + ">");
        } else if (k < 2) {
            CheckModule(problems, section, kKeys[k], value);
        } else if (!IsVersionText(value)) {
            Add(problems, section, "version-text",
                "Version=" + value + " is not four dotted groups of 0 to 255; it packs as " +
                    PackedVersionText(PackVersionText(value)) +
                    ": write the version as four groups, such as 1.0.0.0");
        }
    }
}


// What the one pass over the names tells of each section: the first of its
// name is checked; the second of a name carries the copies' count.
struct SECTION_CHECK {
    const std::vector<std::string>* names;
    std::vector<size_t> copies;     // at a second copy: how many of its name; else 0
    std::vector<bool> first;        // the first section of its name
    std::vector<std::vector<PROBLEM>> found;  // each section's own problems
    std::atomic<size_t> next;
    PROGRESS* progress;
};

void CheckRemaining(void* context) {
    SECTION_CHECK* check = (SECTION_CHECK*)context;
    const std::vector<std::string>& names = *check->names;
    for (size_t i; (i = check->next++) < names.size();) {
        std::vector<PROBLEM>* problems = &check->found[i];
        if (check->copies[i] > 0)  // reported once, at the second copy
            Add(problems, names[i], "duplicate-section",
                "the section appears " + std::to_string(check->copies[i]) +
                    " times; lookups read only the first, the model list shows each: "
                    "merge them into one section or rename the others");
        if (check->first[i]) {
            CheckName(problems, names[i]);
            CheckKeys(problems, names[i]);
        }
        check->progress->done++;
    }
}

}  // namespace

std::vector<PROBLEM> FindDatabaseProblems(const std::vector<std::string>& names, unsigned threads,
                                          PROGRESS* progress) {
    SECTION_CHECK check;
    check.names = &names;
    check.copies.assign(names.size(), 0);
    check.first.assign(names.size(), false);
    check.found.resize(names.size());
    check.next = 0;
    check.progress = progress;
    // Of each folded name: its first section and its second, and how many.
    struct SEEN {
        size_t second, count;
    };
    std::unordered_map<std::string, SEEN> seen;
    seen.reserve(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        auto entry = seen.emplace(FoldedName(names[i]), SEEN{0, 0});
        SEEN& s = entry.first->second;
        check.first[i] = entry.second;
        if (++s.count == 2) s.second = i;
    }
    for (const auto& entry : seen)
        if (entry.second.count > 1) check.copies[entry.second.second] = entry.second.count;
    if (threads > names.size()) threads = (unsigned)names.size();
    BeginPhase(progress, "checking sections", names.size());
    RunPhase(threads, CheckRemaining, &check, progress);
    std::vector<PROBLEM> problems;
    for (std::vector<PROBLEM>& own : check.found)
        for (PROBLEM& p : own) problems.push_back(std::move(p));
    return problems;
}

PROBLEM UnlistedFolderProblem(const UNLISTED_FOLDER& folder) {
    return PROBLEM{folder.path, "folder-unlisted",
                   "the folder of the printer driver tree cannot be listed (" + ErrorHead(folder.error) +
                       "): searches pass it over, so no module in it or below it is ever found: "
                       "make it readable"};
}

std::vector<PROBLEM> FindDatabaseProblems() {
    PROGRESS unseen;
    return FindDatabaseProblems(ReadSectionNames(), 1, &unseen);
}
