// Faults of the database itself, found from the sections as the file holds
// them (the profile function's section list, which keeps duplicates and the
// full names) and their raw values.
#include "quvdb.h"

namespace {

void Add(std::vector<PROBLEM>* problems, const std::string& model, const char* kind,
         const std::string& message) {
    problems->push_back(PROBLEM{model, kind, message});
}

// Each name that the list makes of the section is checked: a long name
// cut, and a ',' that splits it into several (whose parts may each fit).
void CheckName(std::vector<PROBLEM>* problems, const std::string& section) {
    // The full names and the names as listed are compared by the same index, so ListedNames must
    // give an entry for each one that WalkedNames gives.
    std::vector<std::string> parts = WalkedNames(section), listed = ListedNames(section);
    for (size_t i = 0; i < parts.size(); i++)
        if (listed[i] != parts[i])
            Add(problems, section, "name-cut",
                (parts.size() == 1 ? "the section name is " : "the name \"" + parts[i] + "\" is ") +
                    std::to_string(parts[i].size()) + " bytes long; the model list keeps at most " +
                    std::to_string(kModelNameBytes) + " (\"" + listed[i] +
                    "\"), and a lookup of that name does not find this section: "
                    "shorten the name to " + std::to_string(kModelNameBytes) + " characters or fewer");
    // Tested apart from the length, so one section can get both a "name-cut" and a "name-comma"
    // problem.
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
    // The two tables run in step: kWhat[k] describes kKeys[k]. Entries 0 and 1 are file names and
    // go to CheckModule, entry 2 is the version, so a new key also needs the bound and the k < 2
    // test looked at.
    for (int k = 0; k < 3; k++) {
        std::string value = ReadValue(section, kKeys[k]);
        if (value.empty()) {
            // ReadValue cannot tell a missing key from an empty value, so one problem covers both,
            // and the tests of the value's form are skipped.
            Add(problems, section, "key-missing",
                std::string(kKeys[k]) + " is missing or empty, so every lookup of the model fails: add " +
                    kKeys[k] + "=" + "<" + kWhat[k] + ">");
        } else if (k < 2) {
            CheckModule(problems, section, kKeys[k], value);
        } else if (!IsVersionText(value)) {
            // Shows what the text packs as, so that the administrator sees which version the
            // database really asks for.
            Add(problems, section, "version-text",
                "Version=" + value + " is not four dotted groups of 0 to 255; it packs as " +
                    PackedVersionText(PackVersionText(value)) +
                    ": write the version as four groups, such as 1.0.0.0");
        }
    }
}

}  // namespace

// Goes through the sections in the file's order, so the problems come out in that order too.
std::vector<PROBLEM> FindDatabaseProblems() {
    std::vector<PROBLEM> problems;
    std::vector<std::string> names = ReadSectionNames();
    for (size_t i = 0; i < names.size(); i++) {
        // For each section, earlier counts the ones of the same name before it and copies counts
        // all of them, itself included. With three of one name, the first has earlier 0 and gets
        // the checks, the second has earlier 1 and reports "3 times", and the third has earlier 2
        // and adds nothing.
        size_t earlier = 0, copies = 0;
        for (size_t j = 0; j < names.size(); j++) {
            bool same = SameName(names[j], names[i]);
            earlier += same && j < i;
            copies += same;
        }
        if (earlier == 1)  // reported once, at the second copy
            Add(&problems, names[i], "duplicate-section",
                "the section appears " + std::to_string(copies) +
                    " times; lookups read only the first, the model list shows each: "
                    "merge them into one section or rename the others");
        // Values are read by section name, and that read finds the first copy, so checking a later
        // copy would report the first one's keys again.
        if (earlier > 0) continue;
        CheckName(&problems, names[i]);
        CheckKeys(&problems, names[i]);
    }
    return problems;
}
