/* Includes the public header and nothing else, for the compilers and
 * language standards that callers use; built with warnings as errors. With
 * QUVDB_CHECK_MUST_FAIL it states a false layout, which must not compile. */
#include "quvdb32.h"

#ifdef QUVDB_CHECK_MUST_FAIL
QUVDB32_ASSERT(sizeof(PRINTERDB_RECORD) == 555, "a false layout is refused");
#endif

/* Each typedef matches its export. */
PFN_GETRESDLLNAME quvdb_check_get_res_dll_name = GetResDLLName;
PFN_GETPRINTERDB quvdb_check_get_printer_db = GetPrinterDB;
PFN_ENUMPRINTERMODEL quvdb_check_enum_printer_model = EnumPrinterModel;
PFN_ENUMPRINTERDB quvdb_check_enum_printer_db = EnumPrinterDB;
PFN_GETPRINTERMODELNAME quvdb_check_get_printer_model_name = GetPrinterModelName;
