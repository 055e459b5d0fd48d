// The enumerations when the platform fails them: every allocation failing in
// turn, and the Windows directory missing.
#include "support.h"

#include <cstring>
#include <string>

namespace {

class Faults : public TreeTest {};

const char Models[] = "[A]\nLoadDLL=a.dll\nResDLL=ar.dll\nVersion=1.0\n[B]\nLoadDLL=b.dll\n";

TEST_F(Faults, EveryAllocationFailingInTurn)
{
    // Long enough for the section list to need a second, larger block.
    std::string file = Models, joined = "A,B";
    for (int i = 0; i < 300; ++i) {
        file += "[Padding-model-" + std::to_string(i) + "]\n";
        joined += ",Padding-model-" + std::to_string(i);
    }
    WriteDatabase(file);
    for (int which = 0; which < 2; ++which) {
        bool succeeded = false;
        for (int n = 1; n < 20 && !succeeded; ++n) {
            FailGlobalAllocAt(n);
            PRINTERDB_RECORD records[302];
            char text[8000];
            LONG count = 302, size = sizeof(text);
            SetLastError(0xDEAD);
            succeeded = which == 0 ? EnumPrinterDB(records, &count) != FALSE
                                   : EnumPrinterModel(text, &size) != 0;
            if (!succeeded) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY))
                    << "call " << which << ", allocation " << n;
                if (which == 1) {
                    EXPECT_EQ(size, 0);
                }
            } else {
                EXPECT_EQ(which == 0 ? count : size, which == 0 ? 302 : static_cast<LONG>(joined.size() + 1)) << "call " << which;
                EXPECT_GE(n, 3) << "at least the two list blocks and the records";
            }
            EXPECT_EQ(OutstandingGlobalBlocks(), 0) << "call " << which << ", allocation " << n;
        }
        EXPECT_TRUE(succeeded) << "call " << which << " never got through";
        FailGlobalAllocAt(0);
    }
}

TEST_F(Faults, WithoutTheWindowsDirectoryTheBareNameIsUsed)
{
    // The profile function finds a bare file name in the Windows directory.
    WriteDatabase(Models);
    for (FAULT_KIND fault : {FAULT_FAIL, FAULT_TOO_LONG}) {
        SetFault("GetWindowsDirectoryA", fault);
        char text[16];
        LONG size = sizeof(text);
        EXPECT_EQ(EnumPrinterModel(text, &size), 2u) << fault;
        EXPECT_STREQ(text, "A,B") << fault;
        PRINTERDB_RECORD records[2];
        LONG count = 2;
        EXPECT_TRUE(EnumPrinterDB(records, &count)) << fault;
        EXPECT_STREQ(records[0].ResDLL, "ar.dll") << fault;
    }
    SetFault("GetWindowsDirectoryA", FAULT_NONE);
    SetFault("OpenFile", FAULT_FAIL);
    LONG count = 0;
    EXPECT_TRUE(EnumPrinterDB(NULL, &count));
    EXPECT_EQ(count, 2);
}

} // namespace
