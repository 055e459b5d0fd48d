// A throwaway drive C: for the stand-in's tests: a fresh folder named by
// QUVDB_HOST_ROOT, with C:\windows in it, removed again after each test.
#ifndef QUVDB_TESTS_HOST_HOST_ROOT_H
#define QUVDB_TESTS_HOST_HOST_ROOT_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "quvdb_host.h"
#include "temp_root.h"
#include "quvdb_width.h"

// The driver folder of the process's own environment, as 64-bit Windows
// reports it: "Windows x64" to a 64-bit process, "Windows NT x86" to a
// 32-bit one (QUVDB_DRIVER_FOLDER, from the build's table of widths).
static const char kW32x86DriverDirectory[] = "C:\\windows\\system32\\spool\\drivers\\w32x86";
static const char kX64DriverDirectory[] = "C:\\windows\\system32\\spool\\drivers\\x64";
static const char kOwnDriverDirectory[] = "C:\\windows\\system32\\spool\\drivers\\" QUVDB_DRIVER_FOLDER;

class HostRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = MakeTempRoot("host-test");
        ASSERT_FALSE(root_.empty());
        MakeDir("windows");
        unsetenv("QUVDB_HOST_PLATFORM");
        HostResetFaults();
    }

    void TearDown() override
    {
        HostResetFaults();
        unsetenv("QUVDB_HOST_ROOT");
        RemoveHostTree(root_);
    }

    // relative is a host path below the root, '/'-separated.
    std::string HostPath(const std::string &relative) const { return root_ + "/" + relative; }

    void MakeDir(const std::string &relative) const
    {
        ASSERT_EQ(mkdir(HostPath(relative).c_str(), 0755), 0) << relative;
    }

    void WriteFile(const std::string &relative, const std::string &bytes) const
    {
        int fd = open(HostPath(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }

    std::string root_;
};

#endif
