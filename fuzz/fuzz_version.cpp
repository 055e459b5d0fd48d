// Fuzzes the reading of module files: the input is installed as the main
// module of a model, and the lookup reads its version resource through the
// stand-in's PE reader.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"
#include "fuzz_tree.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready;
    if (!ready) {
        const char ini[] = "[M]\nLoadDLL=FUZZ.DLL\nResDLL=FUZZ.DLL\nVersion=1.1.2.0\n";
        FuzzWrite("/windows/quvdb.ini", ini, sizeof(ini) - 1);
        ready = true;
    }
    FuzzWrite("/windows/system32/FUZZ.DLL", data, size);

    // The platform calls directly, with the block sizes the library uses.
    DWORD handle = 0;
    DWORD blockSize = GetFileVersionInfoSizeA("C:\\windows\\system32\\FUZZ.DLL", &handle);
    if (blockSize != 0 && blockSize < (1u << 24)) {
        std::vector<BYTE> block(blockSize);
        if (GetFileVersionInfoA("C:\\windows\\system32\\FUZZ.DLL", 0, blockSize, block.data())) {
            VS_FIXEDFILEINFO *info = NULL;
            UINT length = 0;
            if (VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID *>(&info), &length))
                Check(reinterpret_cast<BYTE *>(info) >= block.data() &&
                          reinterpret_cast<BYTE *>(info) + sizeof(*info) <= block.data() + blockSize,
                      "fixed file info inside the block");
        }
    }

    PRINTERDB_RECORD record;
    SetLastError(0xDEAD);
    BOOL found = GetPrinterDB("M", &record);
    DWORD error = GetLastError();
    Check(found ? error == ERROR_SUCCESS : (error == ERROR_INVALID_DLL || error == ERROR_DLL_NOT_FOUND),
          "a clear result");
    Check(HostOutstandingGlobalBlocks() == 0, "global blocks released");
    Check(HostOpenSearchHandles() == 0, "search handles closed");
    return 0;
}
