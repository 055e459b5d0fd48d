// Writes module files with version resources from a list, for the sample
// tree and the tool's tests. Each line of the list names a file under the
// output root (folders separated by '/') and its file version as four dotted
// groups, or "none" for a file without a version resource; '#' starts a
// comment line. Runs on the build machine, so it uses nothing but the C++
// library and the PE writer of the test support.
//
//   make-modules LIST ROOT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "pe_writer.h"

namespace {

bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool ParseVersion(const std::string& text, MODULE_REQUEST* request) {
    if (text == "none") {
        request->hasVersion = false;
        return true;
    }
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4) return false;
    if (a > 0xFFFF || b > 0xFFFF || c > 0xFFFF || d > 0xFFFF) return false;
    request->v[0] = a, request->v[1] = b, request->v[2] = c, request->v[3] = d;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-modules LIST ROOT\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "make-modules: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string root = argv[2], line;
    for (int number = 1; std::getline(list, line); ++number) {
        std::istringstream fields(line);
        std::string path, version;
        if (!(fields >> path) || path[0] == '#') continue;
        MODULE_REQUEST request;
        if (!(fields >> version) || !ParseVersion(version, &request) || path.find("..") != std::string::npos) {
            std::fprintf(stderr, "%s:%d: expected a relative path and a version (a.b.c.d or none)\n",
                         argv[1], number);
            return 1;
        }
        std::string out = root + "/" + path;
        std::vector<unsigned char> bytes = MakeModule(request);
        FILE* file = MakeFolders(out) ? std::fopen(out.c_str(), "wb") : nullptr;
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "make-modules: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
