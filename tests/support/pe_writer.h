// Writes small DLL images with a chosen version resource, for tests of the
// newest-copy search. The images are data only (no runnable code) but valid
// enough for a loader that maps them as data files and reads resources.
// Portable: no platform calls, the same bytes on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Little-endian stores into a byte image, for the writer and for tests that
// damage or build images of their own.
void Put16(std::vector<unsigned char>& b, size_t at, uint32_t x);
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t x);

struct MODULE_REQUEST {
    // The version resource is written when hasVersion is set and
    // otherResourceOnly is not. Without it the image has no resource
    // section at all, or, with otherResourceOnly, a resource section that
    // holds only a string table (type 6).
    bool hasVersion = true;
    bool otherResourceOnly = false;

    // File version a.b.c.d: dwFileVersionMS = a<<16|b, dwFileVersionLS = c<<16|d.
    uint16_t v[4] = {1, 1, 2, 0};

    // Product version; the file version is used unless ownProductVersion is set.
    bool ownProductVersion = false;
    uint16_t pv[4] = {0, 0, 0, 0};

    // PE32+ (amd64, 64-bit optional header) instead of PE32 (i386).
    bool pe32plus = false;
};

// File offsets inside a made image, so that tests can corrupt chosen fields.
// Offsets of parts the image does not have are 0.
struct ModuleLayout {
    size_t peHeader;               // "PE\0\0", followed by the file header
    size_t optionalHeader;
    size_t sectionTable;
    size_t resourceSectionHeader;  // the ".rsrc" entry of the section table
    size_t resourceSection;        // raw data of ".rsrc"
    size_t resourceDirectory;      // root directory of the resource tree
    size_t versionDataEntry;       // data entry (RVA, size) of the version resource
    size_t versionBlock;           // VS_VERSIONINFO: wLength, wValueLength, wType, key
    size_t versionBlockSize;       // its wLength, which is also the data entry's size
    size_t fixedFileInfo;          // VS_FIXEDFILEINFO, starting with its signature
};

// One resource of an image made by MakeModuleWithResources.
struct ResourceEntry {
    uint16_t type;
    uint16_t id;
    uint16_t language;
    std::vector<unsigned char> data;
};

std::vector<unsigned char> MakeModule(const MODULE_REQUEST& request);
std::vector<unsigned char> MakeModule(const MODULE_REQUEST& request, ModuleLayout* layout);

// A PE32 (or PE32+) image whose resource section holds the given
// resources. Each directory lists its types, ids and languages in the order
// in which they first appear in entries, so a tree out of order can be made
// (linkers sort them). layout, if given, describes the first entry of type
// 16 as a version resource.
std::vector<unsigned char> MakeModuleWithResources(const std::vector<ResourceEntry>& entries,
                                                   bool pe32plus, ModuleLayout* layout);
// The VS_VERSIONINFO block that MakeModule writes for file version v
// (product version the same).
std::vector<unsigned char> VersionResource(const uint16_t v[4]);

// Fixed values of the made images that tests may want to compare against.
enum : uint32_t {
    kModuleSectionAlignment = 0x1000,
    kModuleFileAlignment = 0x200,
    kFixedFileInfoSignature = 0xFEEF04BD,
};
