// One model through GetPrinterDB, with what is wrong and what to do when the
// lookup fails. The record the export leaves behind tells how far it got:
// the main module's path when it was found too old, its path and an empty
// ResDLL when the resource module was not found, an empty LoadDLL when the
// main module was not found.
#include <cstdio>
#include <cstring>

#include "quvdb.h"

namespace {

// The folders are asked for at the call, so the message names this machine's own. When the driver
// folder cannot be had, only the system directory is named.
std::string SearchPlaces() {
    std::string places = "in " + SystemFolder();
    if (!IsNtFamily()) return places + " (the 9x family searches no printer driver tree)";
    std::string tree = DriverFolder();
    return tree.empty() ? places : places + " or under " + tree;
}

// The path must be set before this call. The two version numbers mean something only when
// hasVersion comes out true.
void TakeVersion(MODULE_FACT* module) {
    module->hasVersion = ReadFileVersion(module->path, &module->versionMS, &module->versionLS);
}

// The folders that a search could not look in, which may hold the module.
std::string UnlistedText(const std::vector<UNLISTED_FOLDER>& unlisted) {
    std::string text;
    for (size_t i = 0; i < unlisted.size(); i++)
        text += std::string(i == 0 ? "" : ", ") + unlisted[i].path + " (" + ErrorHead(unlisted[i].error) + ")";
    // Needs at least one folder in the list, which NotFoundMessage checks before calling; with
    // none the sentence would lack its subject.
    return ", but " + text + " could not be looked in and may hold it";
}

// Chooses the advice by cause. A name that is not bare comes first, because FindModuleCopies
// returns at once for such a name and no folder was searched. Next come folders that could not be
// listed, and last the plain advice to install the module.
std::string NotFoundMessage(const char* what, const char* key, const std::string& name,
                            const std::vector<UNLISTED_FOLDER>& unlisted) {
    std::string message = std::string(what) + " " + name + " was not found " + SearchPlaces();
    std::string reason = NotBareReason(name);
    if (!reason.empty())
        return message + ": " + key + "=" + name + " " + reason + "; give the file name only";
    if (!unlisted.empty())
        return message + UnlistedText(unlisted) + ": make " + (unlisted.size() == 1 ? "it" : "them") +
               " readable, or install the module or correct " + key + " in quvdb.ini";
    return message + ": install it or correct " + key + " in quvdb.ini";
}

// A module that the search did not find: each copy it met and why it was
// passed over when copies are there and none of them is taken; else where
// it was looked for.
std::string MissingMessage(const char* what, const char* key, MODULE_FACT* module) {
    const std::string& name = module->name;
    std::vector<UNLISTED_FOLDER> unlisted;
    std::vector<MODULE_COPY> copies = FindModuleCopies(name, &unlisted);
    // A copy that would be chosen now, after the export found none, means that the two searches
    // differ, for instance because the module was installed in between. To call it passed over
    // would be untrue, so the plain message is used.
    if (copies.empty() || ChooseCopy(copies).chosen != std::string::npos)
        return NotFoundMessage(what, key, name, unlisted);
    // Makes ModuleLine print "passed over" where it would print "not found".
    module->passedOver = true;
    std::string reasons;
    for (size_t i = 0; i < copies.size(); i++)
        reasons += (i == 0 ? "" : ", ") + copies[i].path + " " + PassedOverReason(copies[i]);
    // Continues the sentence about the copies, hence ", and " before the first folder. It stays
    // empty when every folder could be listed.
    std::string unseen;
    for (size_t i = 0; i < unlisted.size(); i++)
        unseen += std::string(i == 0 ? ", and " : ", ") + unlisted[i].path + " (" +
                  ErrorHead(unlisted[i].error) + ")";
    return std::string(what) + " " + name + " is there but passed over: " + reasons +
           "; a search never takes such a copy" + (unseen.empty() ? "" : unseen + " could not be looked in") +
           ": install a build of " + name + " with a real file version";
}

// Tells a missing section from one that lacks values. A caller with many models hands over the
// folded names; with NULL the section names are read from the file here.
std::string SectionMessage(const LOOKUP& lookup, bool versionGiven, const FOLDED_NAMES* sections) {
    bool listed = false;
    if (sections != NULL)
        listed = sections->count(FoldedName(lookup.model)) != 0;
    else
        for (const std::string& name : ReadSectionNames()) listed = listed || SameName(name, lookup.model);
    // The section is called missing only when no value came from it either: one value read proves
    // that it exists, whatever the list of names says.
    if (!listed && !lookup.load.named && !lookup.res.named && !versionGiven)
        return DatabasePath() + " has no section [" + lookup.model +
               "]: give the name of one of its sections";
    // LookupModel comes here only when at least one of the three values is missing, so this list
    // is never empty.
    std::vector<const char*> missing;
    if (!lookup.load.named) missing.push_back("LoadDLL");
    if (!lookup.res.named) missing.push_back("ResDLL");
    if (!versionGiven) missing.push_back("Version");
    std::string keys;
    // Three missing keys read "LoadDLL, ResDLL or Version", two read "LoadDLL or Version".
    for (size_t i = 0; i < missing.size(); i++)
        keys += std::string(i == 0 ? "" : i + 1 == missing.size() ? " or " : ", ") + missing[i];
    return "section [" + lookup.model + "] has no " + keys + " value (missing or empty): add " +
           (missing.size() == 1 ? "it" : "them") + " to the section in quvdb.ini";
}

// "1.256.0.0 (compared as 1.0.0.0)": a file version, and how it packs
// when that is another text.
std::string ComparedVersionText(DWORD ms, DWORD ls) {
    std::string text = FileVersionText(ms, ls), packed = PackedVersionText(PackFileVersion(ms, ls));
    return packed == text ? text : text + " (compared as " + packed + ")";
}

// A chosen copy without a version resource won on creation time; the
// version compared is the newest versioned copy's, which the tool finds by
// the same search (when that search still ends at the chosen copy).
std::string UnversionedTooOld(const LOOKUP& lookup) {
    std::vector<MODULE_COPY> copies = FindModuleCopies(lookup.load.name);
    COPY_CHOICE choice = ChooseCopy(copies);
    std::string head = "main module " + lookup.load.path + " has no version resource, ";
    // The new search can end elsewhere if files changed since the lookup. Its versioned copy may
    // then not be the one compared, so no path or version is given. The test for npos has to come
    // first, as chosen is used as an index.
    if (choice.chosen == std::string::npos || copies[choice.chosen].path != lookup.load.path)
        return head + "so the version compared is that of the newest copy of " + lookup.load.name +
               " with one, which is older";
    if (choice.versioned == std::string::npos)
        return head + "and no copy of " + lookup.load.name +
               " has a file version above 0.0.0.0, so the version compared is 0.0.0.0";
    const MODULE_COPY& newest = copies[choice.versioned];
    return head + "so the version compared is that of the newest copy with one, " + newest.path +
           ", which is " + ComparedVersionText(newest.versionMS, newest.versionLS);
}

// Needs load.path set and TakeVersion called on lookup.load, as hasVersion decides which wording
// is used.
std::string TooOldMessage(const LOOKUP& lookup) {
    std::string required = PackedVersionText(lookup.required);
    if (!lookup.load.hasVersion)
        return UnversionedTooOld(lookup) + "; the database requires " + required +
               " or later: install the newer driver (a copy of " + lookup.load.name +
               " whose file version is " + required + " or later) or lower Version in quvdb.ini";
    return "main module " + lookup.load.path + " is " +
           ComparedVersionText(lookup.load.versionMS, lookup.load.versionLS) +
           "; the database requires " + required +
           " or later: install the newer driver or lower Version in quvdb.ini";
}

}  // namespace

// Reads the section's raw values, calls GetPrinterDB, then works out the cause of a failure from
// the error code together with what the record holds. The order of the tests matters, since
// ERROR_DLL_NOT_FOUND alone stands for three different causes. The parameter sections may be NULL
// and is used only when a value is missing.
LOOKUP LookupModel(const std::string& model, const FOLDED_NAMES* sections) {
    LOOKUP lookup;
    lookup.model = model;
    lookup.load.name = ReadValue(model, "LoadDLL");
    lookup.load.named = !lookup.load.name.empty();
    lookup.res.name = ReadValue(model, "ResDLL");
    lookup.res.named = !lookup.res.name.empty();
    bool versionGiven = !ReadValue(model, "Version").empty();
    bool sectionRead = lookup.load.named && lookup.res.named && versionGiven;

    PRINTERDB_RECORD record;
    // The tests below read record.LoadDLL after a failure, so it must be empty if the export wrote
    // nothing there.
    std::memset(&record, 0, sizeof record);
    lookup.ok = GetPrinterDB(model.c_str(), &record) != FALSE;
    // Read straight after the export, before the file and version calls below can replace the
    // code.
    lookup.error = lookup.ok ? 0 : GetLastError();
    // The version is shown only when all three values were given and the model name was not
    // refused as empty; otherwise record.Version may be no more than the zero set above.
    lookup.requiredKnown = sectionRead && lookup.error != ERROR_INVALID_ADDRESS;
    lookup.required = record.Version;

    // On success both names in the record are full paths, and both modules were looked at.
    if (lookup.ok) {
        lookup.load.found = lookup.res.found = lookup.resLookedAt = true;
        lookup.load.path = record.LoadDLL;
        lookup.res.path = record.ResDLL;
        TakeVersion(&lookup.load);
        TakeVersion(&lookup.res);
        return lookup;
    }
    if (lookup.error == ERROR_INVALID_ADDRESS) {
        lookup.message = "the model name is empty: give the name of a section of quvdb.ini";
    } else if (!sectionRead) {
        // Tested before the module errors, so a missing value is named as the cause whatever code
        // came back.
        lookup.message = SectionMessage(lookup, versionGiven, sections);
    } else if (lookup.error == ERROR_INVALID_DLL) {
        // The main module was found but is too old. resLookedAt stays false, so the resource line
        // reads "not looked at".
        lookup.load.found = true;
        lookup.load.path = record.LoadDLL;
        TakeVersion(&lookup.load);
        lookup.message = TooOldMessage(lookup);
    } else if (lookup.error == ERROR_DLL_NOT_FOUND && record.LoadDLL[0] == '\0') {
        lookup.message = MissingMessage("main module", "LoadDLL", &lookup.load);
    } else if (lookup.error == ERROR_DLL_NOT_FOUND && lookup.load.name == record.LoadDLL) {
        // The record still holds the bare name from the section, such as main.dll, where a
        // finished search would have put a path. That sets this case apart from the next one,
        // which has the same error code.
        lookup.message = "the system directory cannot be had, so no module can be searched for: "
                         "check the system's Windows folders";
    } else if (lookup.error == ERROR_DLL_NOT_FOUND) {
        // LoadDLL now holds a path, so the main module was found and it was the search for the
        // resource module that failed.
        lookup.load.found = lookup.resLookedAt = true;
        lookup.load.path = record.LoadDLL;
        TakeVersion(&lookup.load);
        lookup.message = MissingMessage("resource module", "ResDLL", &lookup.res);
    } else {
        lookup.message = "the lookup failed with an error that it does not document: "
                         "report it with the database and the installed modules";
    }
    return lookup;
}

namespace {

// A fact that is not known becomes null and not an empty string, so a reader of the JSON can tell
// the two apart.
std::string ModuleJson(const MODULE_FACT& module) {
    return "{\"name\":" + JsonTextOrNull(module.named, module.name) +
           ",\"path\":" + JsonTextOrNull(module.found, module.path) + ",\"version\":" +
           (module.found && module.hasVersion
                ? "\"" + FileVersionText(module.versionMS, module.versionLS) + "\""
                : std::string("null")) +
           "}";
}

// The order of the tests counts: passedOver is set only on a module that is named but not found,
// so it must be asked before named. A dash stands for a module that the section does not name.
std::string ModuleLine(const MODULE_FACT& module, bool lookedAt) {
    if (!lookedAt) return "not looked at";
    if (!module.found) return module.passedOver ? "passed over" : module.named ? "not found" : "-";
    return module.path + "  " +
           (module.hasVersion ? FileVersionText(module.versionMS, module.versionLS)
                              : std::string("no version resource"));
}

}  // namespace

// The error name goes in without escaping because ErrorName returns only fixed plain words. On
// success error is 0 and message is null.
std::string LookupJson(const LOOKUP& lookup) {
    return "{\"model\":" + JsonText(lookup.model) + ",\"ok\":" + (lookup.ok ? "true" : "false") +
           ",\"error\":" + std::to_string((unsigned long)lookup.error) + ",\"error_name\":\"" +
           ErrorName(lookup.error) + "\",\"required\":" +
           (lookup.requiredKnown ? "\"" + PackedVersionText(lookup.required) + "\""
                                 : std::string("null")) +
           ",\"load\":" + ModuleJson(lookup.load) + ",\"res\":" + ModuleJson(lookup.res) +
           ",\"message\":" + JsonTextOrNull(!lookup.ok, lookup.message) + "}";
}

void PrintLookup(const LOOKUP& lookup) {
    std::string load = ShownText(lookup.load.named ? lookup.load.name : "-"),
                res = ShownText(lookup.res.named ? lookup.res.name : "-");
    // One width serves both rows, so that their last columns line up: with main.dll and a dash it
    // is 8.
    size_t width = load.size() > res.size() ? load.size() : res.size();
    std::printf("model     \"%s\"\n", ShownText(lookup.model).c_str());
    std::printf("required  %s\n",
                lookup.requiredKnown ? PackedVersionText(lookup.required).c_str() : "-");
    // requiredKnown serves as the sign that the main module was looked for, as it needs all three
    // values and a model name that is not empty.
    std::printf("main      %-*s  %s\n", (int)width, load.c_str(),
                ShownText(ModuleLine(lookup.load, lookup.requiredKnown)).c_str());
    std::printf("resource  %-*s  %s\n", (int)width, res.c_str(),
                ShownText(ModuleLine(lookup.res, lookup.resLookedAt)).c_str());
    if (lookup.ok)
        std::printf("OK\n");
    else
        std::printf("%s: %s\n", ErrorHead(lookup.error).c_str(), ShownText(lookup.message).c_str());
}
