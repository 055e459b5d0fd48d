// One model through GetPrinterDB, with what is wrong and what to do when the
// lookup fails. The record the export leaves behind tells how far it got:
// the main module's path when it was found too old, its path and an empty
// ResDLL when the resource module was not found, an empty LoadDLL when the
// main module was not found.
#include <cstdio>
#include <cstring>

#include "quvdb.h"

namespace {

// Names the same places that FindModuleCopies searches: the system directory, and the driver tree
// only on the NT family and only when the platform gives its folder. A change to that search has
// to be made here too, or the message will point to the wrong folders.
std::string SearchPlaces() {
    std::string places = "in " + SystemFolder();
    if (!IsNtFamily()) return places + " (the 9x family searches no printer driver tree)";
    std::string tree = DriverFolder();
    return tree.empty() ? places : places + " or under " + tree;
}

// Reads the version of the file at module->path, so the path has to be set before the call. When
// hasVersion comes back false, the two version words hold nothing usable.
void TakeVersion(MODULE_FACT* module) {
    module->hasVersion = ReadFileVersion(module->path, &module->versionMS, &module->versionLS);
}

std::string NotFoundMessage(const char* what, const char* key, const std::string& name) {
    std::string message = std::string(what) + " " + name + " was not found " + SearchPlaces();
    std::string reason = NotBareReason(name);
    // A name with a folder or another forbidden form gets advice about its form instead of
    // "install it", because FindModuleCopies gives no copies for such a name, whatever is
    // installed.
    if (!reason.empty())
        return message + ": " + key + "=" + name + " " + reason + "; give the file name only";
    return message + ": install it or correct " + key + " in quvdb.ini";
}

// Called when at least one of the three values is empty, so the list of missing keys below has one
// to three entries.
std::string SectionMessage(const LOOKUP& lookup, bool versionGiven) {
    bool listed = false;
    for (const std::string& name : ReadSectionNames()) listed = listed || SameName(name, lookup.model);
    // The section is called absent only when the list lacks it and all three values are empty. One
    // value that could be read shows that the section exists, and a listed section without values
    // gets the message about its keys instead.
    if (!listed && !lookup.load.named && !lookup.res.named && !versionGiven)
        return DatabasePath() + " has no section [" + lookup.model +
               "]: give the name of one of its sections";
    std::vector<const char*> missing;
    if (!lookup.load.named) missing.push_back("LoadDLL");
    if (!lookup.res.named) missing.push_back("ResDLL");
    if (!versionGiven) missing.push_back("Version");
    std::string keys;
    // Joins the keys as a sentence does: two give "LoadDLL or Version", three give "LoadDLL,
    // ResDLL or Version".
    for (size_t i = 0; i < missing.size(); i++)
        keys += std::string(i == 0 ? "" : i + 1 == missing.size() ? " or " : ", ") + missing[i];
    return "section [" + lookup.model + "] has no " + keys + " value (missing or empty): add " +
           (missing.size() == 1 ? "it" : "them") + " to the section in quvdb.ini";
}

// Needs load.path, load.hasVersion and the version words filled in, so LookupModel calls
// TakeVersion first.
std::string TooOldMessage(const LOOKUP& lookup) {
    std::string found;
    if (!lookup.load.hasVersion) {
        found = " has no version resource";
    } else {
        std::string text = FileVersionText(lookup.load.versionMS, lookup.load.versionLS);
        // A file version has four 16-bit groups, but the packed form is a single DWORD, so some
        // versions cannot be packed without a change. When the two texts differ, both are shown;
        // otherwise a file version that looks new enough would seem to contradict the message.
        DWORD packed = PackModuleVersion(lookup.load.versionMS, lookup.load.versionLS);
        found = " is " + text;
        if (PackedVersionText(packed) != text)
            found += " (compared as " + PackedVersionText(packed) + ")";
    }
    return "main module " + lookup.load.path + found + "; the database requires " +
           PackedVersionText(lookup.required) +
           " or later: install the newer driver or lower Version in quvdb.ini";
}

}  // namespace

// Reads the three raw values itself and then makes the library's lookup. The error code, the raw
// values and what the call left in the record together select the message.
LOOKUP LookupModel(const std::string& model) {
    LOOKUP lookup;
    lookup.model = model;
    lookup.load.name = ReadValue(model, "LoadDLL");
    lookup.load.named = !lookup.load.name.empty();
    lookup.res.name = ReadValue(model, "ResDLL");
    lookup.res.named = !lookup.res.name.empty();
    bool versionGiven = !ReadValue(model, "Version").empty();
    // ReadValue gives an empty string for a missing key and for an empty value alike, so
    // sectionRead means that all three keys hold some text.
    bool sectionRead = lookup.load.named && lookup.res.named && versionGiven;

    PRINTERDB_RECORD record;
    // Cleared first, so that a field the call does not write reads as empty or zero. The test for
    // an empty LoadDLL below depends on it.
    std::memset(&record, 0, sizeof record);
    lookup.ok = GetPrinterDB(model.c_str(), &record) != FALSE;
    // The error is taken right after the call, because the version reads further down make system
    // calls that can replace it.
    lookup.error = lookup.ok ? 0 : GetLastError();
    // The record's Version is shown only if the section was complete and the model name was not
    // refused; otherwise its value says nothing about the database.
    lookup.requiredKnown = sectionRead && lookup.error != ERROR_INVALID_ADDRESS;
    lookup.required = record.Version;

    if (lookup.ok) {
        lookup.load.found = lookup.res.found = lookup.resLookedAt = true;
        lookup.load.path = record.LoadDLL;
        lookup.res.path = record.ResDLL;
        TakeVersion(&lookup.load);
        TakeVersion(&lookup.res);
        return lookup;
    }
    // The order of these tests matters. An empty model name and an incomplete section are ruled
    // out first; after that, load.name and res.name are known to hold text, and the record's
    // LoadDLL can be read as a sign of how far the search came.
    if (lookup.error == ERROR_INVALID_ADDRESS) {
        lookup.message = "the model name is empty: give the name of a section of quvdb.ini";
    } else if (!sectionRead) {
        lookup.message = SectionMessage(lookup, versionGiven);
    } else if (lookup.error == ERROR_INVALID_DLL) {
        lookup.load.found = true;
        lookup.load.path = record.LoadDLL;
        TakeVersion(&lookup.load);
        lookup.message = TooOldMessage(lookup);
    } else if (lookup.error == ERROR_DLL_NOT_FOUND && record.LoadDLL[0] == '\0') {
        lookup.message = NotFoundMessage("main module", "LoadDLL", lookup.load.name);
    } else if (lookup.error == ERROR_DLL_NOT_FOUND && lookup.load.name == record.LoadDLL) {
        // LoadDLL still holds the bare name from the database, not a path. This branch has to
        // stand before the general one for the same error, which would take that name for the path
        // of a module that was found.
        lookup.message = "the system directory cannot be had, so no module can be searched for: "
                         "check the system's Windows folders";
    } else if (lookup.error == ERROR_DLL_NOT_FOUND) {
        // The main module was found, so its path and version are reported even though the lookup
        // failed. Setting resLookedAt makes the resource line read "not found" instead of "not
        // looked at".
        lookup.load.found = lookup.resLookedAt = true;
        lookup.load.path = record.LoadDLL;
        TakeVersion(&lookup.load);
        lookup.message = NotFoundMessage("resource module", "ResDLL", lookup.res.name);
    } else {
        lookup.message = "the lookup failed with an error that it does not document: "
                         "report it with the database and the installed modules";
    }
    return lookup;
}

namespace {

// A null path means that the module was not found; a path with a null version means that it was
// found but gave no version.
std::string ModuleJson(const MODULE_FACT& module) {
    return "{\"name\":" + JsonTextOrNull(module.named, module.name) +
           ",\"path\":" + JsonTextOrNull(module.found, module.path) + ",\"version\":" +
           (module.found && module.hasVersion
                ? "\"" + FileVersionText(module.versionMS, module.versionLS) + "\""
                : std::string("null")) +
           "}";
}

// The caller says whether the search came as far as this module: PrintLookup passes requiredKnown
// for the main module and resLookedAt for the resource module. A module without a name in the
// database shows "-" when it was looked at but not found.
std::string ModuleLine(const MODULE_FACT& module, bool lookedAt) {
    if (!lookedAt) return "not looked at";
    if (!module.found) return module.named ? "not found" : "-";
    return module.path + "  " +
           (module.hasVersion ? FileVersionText(module.versionMS, module.versionLS)
                              : std::string("no version resource"));
}

}  // namespace

// On success error is 0 and message is null, so both keys are present in either case.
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
    // Both name columns get the width of the longer name, so the paths start in the same column:
    // names of 8 and 12 bytes are both padded to 12. The least width is 1, for the "-" that stands
    // for an empty name.
    size_t width = lookup.load.name.size() > lookup.res.name.size() ? lookup.load.name.size()
                                                                    : lookup.res.name.size();
    if (width < 1) width = 1;
    std::printf("model     \"%s\"\n", lookup.model.c_str());
    std::printf("required  %s\n",
                lookup.requiredKnown ? PackedVersionText(lookup.required).c_str() : "-");
    std::printf("main      %-*s  %s\n", (int)width, lookup.load.named ? lookup.load.name.c_str() : "-",
                ModuleLine(lookup.load, lookup.requiredKnown).c_str());
    std::printf("resource  %-*s  %s\n", (int)width, lookup.res.named ? lookup.res.name.c_str() : "-",
                ModuleLine(lookup.res, lookup.resLookedAt).c_str());
    if (lookup.ok)
        std::printf("OK\n");
    else
        std::printf("%s: %s\n", ErrorHead(lookup.error).c_str(), lookup.message.c_str());
}
