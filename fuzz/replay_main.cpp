// Runs a fuzz target over files named on the command line (folders are read
// whole), so the corpus is replayed by every build, without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Each argument goes through Replay, which descends into folders and hands each file's bytes to
// the linked target in one call. Paths that cannot be read add up to the exit status; a target's
// failed Check aborts the whole run instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int Replay(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        perror(path.c_str());
        return 1;
    }
    if (S_ISDIR(status.st_mode)) {
        DIR *folder = opendir(path.c_str());
        if (folder == NULL)
            return 1;
        int failures = 0;
        // Skipping names with a leading dot keeps "." and ".." from recursing without end; hidden
        // files are passed over too.
        while (struct dirent *entry = readdir(folder))
            if (entry->d_name[0] != '.')
                failures += Replay(path + "/" + entry->d_name);
        closedir(folder);
        return failures;
    }
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return 1;
    std::vector<uint8_t> data;
    // An int, so that a 0xFF byte (255) stays distinct from EOF.
    int c;
    while ((c = fgetc(file)) != EOF)
        data.push_back(static_cast<uint8_t>(c));
    fclose(file);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

int main(int argc, char **argv)
{
    int failures = 0, inputs = 0;
    for (int i = 1; i < argc; ++i, ++inputs)
        failures += Replay(argv[i]);
    // The first number counts arguments, the second failures inside them: one folder with three
    // unreadable files gives 1 and 3.
    printf("replayed %d paths, %d unreadable\n", inputs, failures);
    return failures == 0 ? 0 : 1;
}
