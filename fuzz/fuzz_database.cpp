// Fuzzes the model database: the input is written as quvdb.ini and both
// enumerations and a lookup of the first model run over it. The stand-in's
// profile reader, the section walk and the version text rule see it all.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"
#include "fuzz_tree.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    FuzzWrite("/windows/quvdb.ini", data, size);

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
