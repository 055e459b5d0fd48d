// Fuzzes the model database: the input is written as quvdb.ini and both
// enumerations and a lookup of the first model run over it. The stand-in's
// profile reader, the section walk and the version text rule see it all.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static std::string Root;

static void Check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

static void WriteInput(const uint8_t *data, size_t size)
{
    if (Root.empty()) {
        char pattern[] = "/tmp/quvdb-fuzz-XXXXXX";
        Check(mkdtemp(pattern) != NULL, "mkdtemp");
        Root = pattern;
        mkdir((Root + "/windows").c_str(), 0755);
        mkdir((Root + "/windows/system32").c_str(), 0755);
        setenv("QUVDB_HOST_ROOT", Root.c_str(), 1);
    }
    // A new file each time: its identity changes, so no cached parse is used.
    std::string path = Root + "/windows/quvdb.ini", temporary = path + ".new";
    FILE *file = fopen(temporary.c_str(), "wb");
    Check(file != NULL, "open");
    if (size > 0)
        Check(fwrite(data, 1, size, file) == size, "write");
    fclose(file);
    rename(temporary.c_str(), path.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    WriteInput(data, size);

    LONG count = 0;
    BOOL listed = EnumPrinterDB(NULL, &count);
    Check(listed ? count > 0 : count == 0, "count");
    std::vector<PRINTERDB_RECORD> records(count > 0 ? count : 1);
    if (listed) {
        Check(EnumPrinterDB(records.data(), &count) && count == static_cast<LONG>(records.size()),
              "records");
        for (const PRINTERDB_RECORD &r : records)
            Check(strnlen(r.ModelName, 32) < 32 && strnlen(r.LoadDLL, 260) < 260 &&
                      strnlen(r.ResDLL, 260) < 260,
                  "record texts end inside their fields");
    }

    LONG listSize = 0;
    DWORD models = EnumPrinterModel(NULL, &listSize);
    Check(models == static_cast<DWORD>(listed ? count : 0), "both enumerations count alike");
    if (models > 0) {
        std::vector<char> text(listSize + 1, '#');
        Check(EnumPrinterModel(text.data(), &listSize) == models, "model list");
        Check(text[listSize] == '#' && text[listSize - 1] == '\0', "list ends at its listSize");
        LONG small = listSize - 1; // 0 would be a size query
        if (small > 0)
            Check(EnumPrinterModel(text.data(), &small) == 0 && small == listSize, "one byte short");
    }

    if (listed && records[0].ModelName[0] != '\0') {
        PRINTERDB_RECORD record;
        GetPrinterDB(records[0].ModelName, &record);
        LONG loadSize = 0, resSize = 0;
        GetResDLLName(records[0].ModelName, NULL, &loadSize, NULL, &resSize);
    }
    Check(HostOutstandingGlobalBlocks() == 0, "global blocks released");
    Check(HostOpenSearchHandles() == 0, "search handles closed");
    return 0;
}
