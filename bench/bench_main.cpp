// Benchmarks of the host build: medians of repeated calls over a generated
// tree. Not a test; run `build/host/bin/quvdb_bench [models] [files]`.
#include <windows.h>
#include "quvdb32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

static std::string Root;

static void Write(const std::string &path, const std::string &text)
{
    FILE *file = fopen((Root + path).c_str(), "wb");
    if (file == NULL) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

static double MedianMicroseconds(int runs, const std::function<void()> &call)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int main(int argc, char **argv)
{
    int models = argc > 1 ? atoi(argv[1]) : 1000;
    int files = argc > 2 ? atoi(argv[2]) : 2000;
    char pattern[] = "/tmp/quvdb-bench-XXXXXX";
    Root = mkdtemp(pattern);
    setenv("QUVDB_HOST_ROOT", Root.c_str(), 1);
    for (const char *folder : {"/windows", "/windows/system32", "/windows/system32/spool",
                               "/windows/system32/spool/drivers", "/windows/system32/spool/drivers/w32x86"})
        mkdir((Root + folder).c_str(), 0755);

    std::string ini;
    for (int i = 0; i < models; ++i)
        ini += "[Model " + std::to_string(i) + "]\nLoadDLL=MAIN" + std::to_string(i) +
               ".DLL\nResDLL=RES.DLL\nVersion=0.0.0.0\n";
    Write("/windows/quvdb.ini", ini);
    // A driver tree of files folders, ten files each; the modules at the end.
    for (int i = 0; i < files / 10; ++i) {
        std::string folder = "/windows/system32/spool/drivers/w32x86/" + std::to_string(i);
        mkdir((Root + folder).c_str(), 0755);
        for (int j = 0; j < 10; ++j)
            Write(folder + "/FILE" + std::to_string(j) + ".DLL", "not a module");
    }
    Write("/windows/system32/MAIN0.DLL", "no version");
    Write("/windows/system32/RES.DLL", "no version");

    std::vector<PRINTERDB_RECORD> records(models);
    std::vector<char> names(models * 16 + 1);
    double enumDB = MedianMicroseconds(21, [&] {
        LONG count = models;
        EnumPrinterDB(records.data(), &count);
    });
    double enumModel = MedianMicroseconds(21, [&] {
        LONG size = static_cast<LONG>(names.size());
        EnumPrinterModel(names.data(), &size);
    });
    double lookup = MedianMicroseconds(21, [&] {
        PRINTERDB_RECORD record;
        GetPrinterDB("Model 0", &record);
    });
    double both = MedianMicroseconds(21, [&] {
        char load[MAX_PATH], res[MAX_PATH];
        LONG loadSize = sizeof(load), resSize = sizeof(res);
        GetResDLLName("Model 0", load, &loadSize, res, &resSize);
    });
    printf("%d models, %d files in the driver tree; medians of 21 calls\n", models, files);
    printf("EnumPrinterDB     %10.0f us\n", enumDB);
    printf("EnumPrinterModel  %10.0f us\n", enumModel);
    printf("GetPrinterDB      %10.0f us\n", lookup);
    printf("GetResDLLName     %10.0f us  (%.2fx GetPrinterDB: four searches against two)\n", both,
           both / lookup);
    std::string remove = "rm -rf '" + Root + "'";
    return system(remove.c_str()) == 0 ? 0 : 1;
}
