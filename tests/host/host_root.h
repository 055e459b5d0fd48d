// A throwaway drive C: for the stand-in's tests: a fresh folder named by
// QUVDB_HOST_ROOT, with C:\windows in it, removed again after each test.
#ifndef QUVDB_TESTS_HOST_HOST_ROOT_H
#define QUVDB_TESTS_HOST_HOST_ROOT_H

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quvdb_host.h"

class HostRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *temp = getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/quvdb-host-test-XXXXXX";
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root_ = folder.data();
        MakeDir("windows");
        setenv("QUVDB_HOST_ROOT", root_.c_str(), 1);
        unsetenv("QUVDB_HOST_PLATFORM");
        HostResetFaults();
    }

    void TearDown() override
    {
        HostResetFaults();
        unsetenv("QUVDB_HOST_ROOT");
        nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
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

private:
    static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
    {
        chmod(path, 0755);
        return remove(path);
    }
};

#endif
