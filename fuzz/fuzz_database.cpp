// Fuzzes the model database: the input is written as quvdb.ini and both
// enumerations and a lookup of the first model run over it. The stand-in's
// profile reader, the section walk and the version text rule see it all.
// Each input also tries one capacity of EnumPrinterDB and one size of
// EnumPrinterModel, chosen from a hash of it, so that over a run every
// capacity and size from 0 up is tried (negative ones and the edges of the
// needed value among them), with guard bytes around the caller's buffer.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"
#include "fuzz_input.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DWORD kUntouchedError = 0xDEADBEEF;
// Room for more models than 64 KB of input can name (a ',' in a section
// name starts another).
const LONG kRoom = (1 << 16) + 2;

uint32_t Hash(const uint8_t *data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// A capacity or size around needed: 0, negative, 1, one short, exact, more.
LONG Around(uint32_t choice, LONG needed)
{
    switch (choice % 8) {
    case 0: return 0;
    case 1: return -1;
    case 2: return INT_MIN + static_cast<LONG>((choice >> 8) % 1000);
    case 3: return 1;
    case 4: return needed - 1;
    case 5: return needed;
    case 6: return needed + 1;
    default: return needed + 2 + static_cast<LONG>((choice >> 8) % 64);
    }
}

void CheckEnumPrinterDB(uint32_t choice, BOOL listed, LONG n, const PRINTERDB_RECORD *reference)
{
    const bool withArray = (choice >> 3) % 8 != 0;
    const LONG capacity = Around(choice, n);
    const size_t room = withArray && capacity > 0 ? static_cast<size_t>(capacity) : 0;
    GuardedBuffer array(room * sizeof(PRINTERDB_RECORD));
    GuardedLong count(capacity);
    SetLastError(kUntouchedError);
    BOOL ok = EnumPrinterDB(withArray ? reinterpret_cast<PRINTERDB_RECORD *>(array.Data()) : NULL,
                            count.Pointer());
    DWORD error = GetLastError();
    Check(array.GuardsIntact() && count.GuardsIntact(), "EnumPrinterDB writes inside the array");
    if (!listed) {
        Check(!ok && error == ERROR_OUTOFMEMORY && count.Value() == 0 && array.UntouchedFrom(0),
              "no models: out of memory, 0, array untouched");
    } else if (!withArray || capacity == 0) {
        Check(ok && error == ERROR_SUCCESS && count.Value() == n && array.UntouchedFrom(0),
              "count query: the number of models");
    } else if (capacity < n) {
        Check(!ok && error == ERROR_INSUFFICIENT_BUFFER && count.Value() == n && array.UntouchedFrom(0),
              "too small an array: insufficient buffer, the number needed, nothing copied");
    } else {
        const size_t copied = static_cast<size_t>(n) * sizeof(PRINTERDB_RECORD);
        Check(ok && error == ERROR_SUCCESS && count.Value() == n &&
                  memcmp(array.Data(), reference, copied) == 0 && array.UntouchedFrom(copied),
              "a big enough array: the records, the rest untouched");
    }
}

void CheckEnumPrinterModel(uint32_t choice, DWORD models, LONG total, const std::string &joined)
{
    const bool withList = (choice >> 3) % 8 != 0;
    const LONG size = Around(choice, total);
    const size_t room = withList && size > 0 ? static_cast<size_t>(size) : 0;
    GuardedBuffer list(room);
    GuardedLong written(size);
    SetLastError(kUntouchedError);
    DWORD result = EnumPrinterModel(withList ? list.Data() : NULL, written.Pointer());
    DWORD error = GetLastError();
    Check(list.GuardsIntact() && written.GuardsIntact(), "EnumPrinterModel writes inside the list");
    if (models == 0) {
        Check(result == 0 && error == ERROR_OUTOFMEMORY && written.Value() == 0 && list.UntouchedFrom(0),
              "no models: out of memory, 0, list untouched");
    } else if (!withList || size == 0) {
        Check(result == models && error == ERROR_SUCCESS && written.Value() == total && list.UntouchedFrom(0),
              "size query: the number of models and the size");
    } else if (size < total) {
        // A positive size gets the empty text first; a negative one nothing.
        Check(result == 0 && error == ERROR_INSUFFICIENT_BUFFER && written.Value() == total &&
                  (size < 0 ? list.UntouchedFrom(0) : list.Data()[0] == '\0' && list.UntouchedFrom(1)),
              "too small a list: insufficient buffer, the size needed");
    } else {
        Check(result == models && error == ERROR_SUCCESS && written.Value() == total &&
                  memcmp(list.Data(), joined.c_str(), joined.size() + 1) == 0 &&
                  list.UntouchedFrom(joined.size() + 1),
              "a big enough list: the names joined, the rest untouched");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    FuzzWrite("/windows/quvdb.ini", data, size);

    SetLastError(kUntouchedError);
    Check(!EnumPrinterDB(NULL, NULL) && GetLastError() == ERROR_INVALID_ADDRESS, "no count pointer");
    SetLastError(kUntouchedError);
    Check(EnumPrinterModel(NULL, NULL) == 0 && GetLastError() == ERROR_INVALID_ADDRESS, "no size pointer");

    // One call with room for every model gives the number and the records
    // that every other call is held to.
    static std::vector<PRINTERDB_RECORD> records(kRoom);
    LONG count = kRoom;
    SetLastError(kUntouchedError);
    const BOOL listed = EnumPrinterDB(records.data(), &count);
    Check(listed ? GetLastError() == ERROR_SUCCESS && count > 0 && count <= kRoom
                 : GetLastError() == ERROR_OUTOFMEMORY && count == 0,
          "the records, or out of memory and 0");
    std::string joined;
    for (LONG i = 0; i < count; ++i) {
        const PRINTERDB_RECORD &r = records[i];
        Check(strnlen(r.ModelName, 32) < 32 && strnlen(r.LoadDLL, 260) < 260 && strnlen(r.ResDLL, 260) < 260,
              "record texts end inside their fields");
        if (i > 0)
            joined += ',';
        joined += r.ModelName;
    }
    const DWORD models = static_cast<DWORD>(count);
    const LONG listSize = listed ? static_cast<LONG>(joined.size() + 1) : 0;

    const uint32_t hash = Hash(data, size);
    CheckEnumPrinterDB(hash, listed, count, records.data());
    CheckEnumPrinterModel(hash >> 16 | hash << 16, models, listSize, joined);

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
