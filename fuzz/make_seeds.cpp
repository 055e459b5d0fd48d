// Writes the version fuzzer's seed modules (run once by hand; the seeds are
// kept in corpus/version): g++ -m32 -I../tests/support make_seeds.cpp
// ../tests/support/pe_writer.cpp && ./a.out corpus/version
#include "pe_writer.h"

#include <cstdio>
#include <string>

static void Save(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

int main(int argc, char **argv)
{
    std::string folder = argc > 1 ? argv[1] : ".";
    MODULE_REQUEST module;
    Save(folder + "/v1120.dll", MakeModule(module));
    module.v[1] = 256;
    module.v[2] = 0;
    Save(folder + "/v1-256.dll", MakeModule(module));
    module.pe32plus = true;
    Save(folder + "/v1-256-pe32plus.dll", MakeModule(module));
    MODULE_REQUEST none;
    none.hasVersion = false;
    Save(folder + "/none.dll", MakeModule(none));
    none.otherResourceOnly = true;
    Save(folder + "/strings-only.dll", MakeModule(none));
    return 0;
}
