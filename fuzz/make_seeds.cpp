// Writes the version fuzzer's seed modules into the folder given (the seeds
// are kept in corpus/version). Built by the host builds; the test
// fuzz_version_seeds (check_seeds.sh) holds the kept copies to what it
// writes. To write them again: build/host/bin/make_seeds fuzz/corpus/version
#include "pe_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static void Save(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
        fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        exit(1);
    }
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
