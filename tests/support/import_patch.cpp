/*
 * Redirects one import of the loaded QUVDB32.dll by walking its import table in memory and
 * overwriting the slot through which the library calls the function. The old address is returned
 * so that a hook can still reach the real function. NULL means that the library is not loaded or
 * does not import that function by name, and then nothing has been changed.
 */
#include "import_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The module's own width: IMAGE_NT_HEADERS, IMAGE_THUNK_DATA and
// IMAGE_SNAP_BY_ORDINAL are the PE32 forms in a 32-bit program and the PE32+
// forms in a 64-bit one, and a slot holds a pointer.
void *PatchImport(const char *dll, const char *function, void *replacement)
{
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA("QUVDB32.dll"));
    if (base == NULL)
        return NULL;
    IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    IMAGE_NT_HEADERS *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        fprintf(stderr, "QUVDB32.dll is not of this program's width (optional header %#x)\n",
                nt->OptionalHeader.Magic);
        abort();
    }
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR *import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        if (lstrcmpiA(reinterpret_cast<char *>(base + import->Name), dll) != 0)
            continue;
        // The loader has overwritten the FirstThunk array with addresses, while OriginalFirstThunk
        // keeps the names. Both arrays run in step, so the position of the name is also that of
        // the slot.
        DWORD names = import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk;
        PIMAGE_THUNK_DATA name = reinterpret_cast<PIMAGE_THUNK_DATA>(base + names);
        PIMAGE_THUNK_DATA slot = reinterpret_cast<PIMAGE_THUNK_DATA>(base + import->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            // An import by ordinal has no name to follow.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + static_cast<ULONG_PTR>(name->u1.AddressOfData));
            if (strcmp(reinterpret_cast<char *>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            // The import table may lie in a read-only page, where a plain write would crash, so
            // the page is made writable for the change and then given its former protection back.
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &protection);
            void *original = reinterpret_cast<void *>(static_cast<ULONG_PTR>(slot->u1.Function));
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), protection, &protection);
            return original;
        }
    }
    return NULL;
}
