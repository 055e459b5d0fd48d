// The parts of the support that are the same on both platforms.
#include "support.h"
#include "support_platform.h"

// Both platforms report the same three folders.
std::string WindowsDirectory() { return "C:\\windows"; }
std::string SystemDirectory() { return "C:\\windows\\system32"; }
std::string DriverDirectory() { return "C:\\windows\\system32\\spool\\drivers\\w32x86"; }

ModuleSpec Versioned(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    ModuleSpec module;
    module.v[0] = a;
    module.v[1] = b;
    module.v[2] = c;
    module.v[3] = d;
    return module;
}

ModuleSpec Unversioned()
{
    ModuleSpec module;
    module.hasVersion = false;
    return module;
}

std::string InSystem(const std::string &name) { return SystemDirectory() + "\\" + name; }
std::string InTree(const std::string &rest) { return DriverDirectory() + "\\" + rest; }

std::string WriteModule(const std::string &path, const ModuleSpec &request)
{
    return WriteTreeFile(path, MakeModule(request));
}

void ResetTree()
{
    TearDownTree();
    SetUpTree();
}

void ExpectNothingLeft(const std::string &what)
{
    EXPECT_EQ(OutstandingGlobalBlocks(), 0) << what << ": global blocks left allocated";
    EXPECT_EQ(OpenSearchHandles(), 0) << what << ": search handles left open";
}

void MakeFolders(const std::string &path)
{
    // From the first folder after the drive ("C:\\").
    for (size_t at = 3; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '\\')
            MakeOneFolder(path.substr(0, at));
}

std::string ParentFolder(const std::string &path) { return path.substr(0, path.rfind('\\')); }
