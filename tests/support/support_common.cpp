// The parts of the support that are the same on both platforms.
#include "support.h"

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
