/* Includes the public header and nothing else, for the compilers, language
 * standards and widths that callers use; built with warnings as errors.
 * QUVDB_CHECK_BITS (32 or 64) is the width the caller is built for: its
 * MODEL_SOURCE must have the layout that the DLL of that width reads, which
 * also shows that the compiler really built at that width. With
 * QUVDB_CHECK_MUST_FAIL the other width's layout is stated instead, a false
 * layout, which must not compile. */
#include "quvdb32.h"

#ifndef QUVDB_CHECK_BITS
#error "QUVDB_CHECK_BITS (32 or 64) names the caller's width"
#endif
#ifdef QUVDB_CHECK_MUST_FAIL
#define QUVDB_CHECK_LAYOUT (96 - QUVDB_CHECK_BITS)
#else
#define QUVDB_CHECK_LAYOUT QUVDB_CHECK_BITS
#endif

#if QUVDB_CHECK_LAYOUT == 64
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 16, "MODEL_SOURCE of a 64-bit caller: 16 bytes");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 8, "MODEL_SOURCE of a 64-bit caller: Data at 8");
#elif QUVDB_CHECK_LAYOUT == 32
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 8, "MODEL_SOURCE of a 32-bit caller: 8 bytes");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 4, "MODEL_SOURCE of a 32-bit caller: Data at 4");
#else
#error "QUVDB_CHECK_BITS is 32 or 64"
#endif
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Tag) == 0, "MODEL_SOURCE: Tag at 0");

/* Each typedef matches its export. */
PFN_GETRESDLLNAME quvdb_check_get_res_dll_name = GetResDLLName;
PFN_GETPRINTERDB quvdb_check_get_printer_db = GetPrinterDB;
PFN_ENUMPRINTERMODEL quvdb_check_enum_printer_model = EnumPrinterModel;
PFN_ENUMPRINTERDB quvdb_check_enum_printer_db = EnumPrinterDB;
PFN_GETPRINTERMODELNAME quvdb_check_get_printer_model_name = GetPrinterModelName;
