// The fixture tree and faults of the host build: a temporary folder stands
// for drive C:, and the stand-in's hooks make the faults.
#include "support.h"
#include "support_platform.h"
#include "quvdb_host.h"
#include "temp_root.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static std::string Root;

static std::string HostPath(const std::string &path)
{
    // Only "C:\..." paths are used by the suite.
    std::string host = Root + path.substr(2);
    for (size_t at : SeparatorsOf(path))
        host[Root.size() + at - 2] = '/';
    return host;
}

void MakeOneFolder(const std::string &path)
{
    mkdir(HostPath(path).c_str(), 0755);
}

void SetUpTree()
{
    if (!Root.empty())
        TearDownTree();
    Root = MakeTempRoot("root");
    if (Root.empty())
        abort();
    MakeFolders(DriverDirectory());
}

void TearDownTree()
{
    if (Root.empty())
        return;
    RemoveHostTree(Root);
    Root.clear();
}


static void WriteHostFile(const std::string &hostPath, const void *data, size_t size)
{
    // A new file renamed over the old one: its identity changes, so no
    // cached parse of the old text can be taken for it.
    std::string temporary = hostPath + ".new";
    FILE *file = fopen(temporary.c_str(), "wb");
    if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        perror(temporary.c_str());
        abort();
    }
    rename(temporary.c_str(), hostPath.c_str());
}

void WriteDatabase(const std::string &bytes)
{
    std::string hostPath = HostPath(WindowsDirectory() + "\\quvdb.ini");
    WriteHostFile(hostPath, bytes.data(), bytes.size());
    // The stand-in keeps a parse while inode, size and write time match; a
    // freed inode comes back within one clock tick, so every text written
    // gets a write time later than any before it.
    static struct timespec last;
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) {
        perror(hostPath.c_str());
        abort();
    }
    struct timespec written = st.st_mtim;
    if (written.tv_sec < last.tv_sec || (written.tv_sec == last.tv_sec && written.tv_nsec <= last.tv_nsec)) {
        written = last;
        if (++written.tv_nsec == 1000000000) {
            written.tv_sec++;
            written.tv_nsec = 0;
        }
    }
    struct timespec times[2] = {written, written};
    if (utimensat(AT_FDCWD, hostPath.c_str(), times, 0) != 0) {
        perror(hostPath.c_str());
        abort();
    }
    last = written;
}

void RemoveDatabase()
{
    remove(HostPath(WindowsDirectory() + "\\quvdb.ini").c_str());
}

static void WaitForNewTimestamp()
{
    // Creation times come from the file system's clock, which moves in
    // coarse ticks; a short pause orders files written in turn.
    struct timespec pause = {0, 12 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

std::string WriteTreeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::string hostPath = HostPath(path);
    MakeFolders(ParentFolder(path));
    WaitForNewTimestamp();
    FILE *file = fopen(hostPath.c_str(), "wb");
    // (An empty vector's data() may be null, which fwrite may not be given.)
    if (file == NULL ||
        (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        fclose(file) != 0) {
        perror(hostPath.c_str());
        abort();
    }
    return path;
}


bool RemoveTreeFile(const std::string &path)
{
    return remove(HostPath(path).c_str()) == 0;
}

bool RenameFolder(const std::string &from, const std::string &to)
{
    return rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

std::string MakeFolder(const std::string &path)
{
    WaitForNewTimestamp();
    MakeFolders(path);
    return path;
}

bool MakeLink(const std::string &path, const std::string &target)
{
    std::string hostPath = HostPath(path);
    MakeFolders(ParentFolder(path));
    return symlink(HostPath(target).c_str(), hostPath.c_str()) == 0;
}

std::string WriteTwin(const std::string &path, const std::string &original)
{
    // The link reads as the original and reports its creation time.
    if (!MakeLink(path, original)) {
        perror(path.c_str());
        abort();
    }
    return path;
}

bool MakeUnreadable(const std::string &path)
{
    return chmod(HostPath(path).c_str(), 0) == 0;
}

bool RunUnprivileged(const std::function<std::string()> &body, std::string *text)
{
    const unsigned kNobody = 65534;
    chmod(Root.c_str(), 0755); // mkdtemp made it for its owner only
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    fflush(NULL);
    pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        if (geteuid() == 0 && (setgroups(0, NULL) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
        if (access(Root.c_str(), X_OK) != 0)
            _exit(3);
        std::string result = body();
        for (size_t at = 0; at < result.size();) {
            ssize_t n = write(channel[1], result.data() + at, result.size() - at);
            if (n <= 0)
                _exit(4);
            at += static_cast<size_t>(n);
        }
        _exit(0); // no test framework teardown in the child
    }
    close(channel[1]);
    text->clear();
    char chunk[512];
    ssize_t n;
    while ((n = read(channel[0], chunk, sizeof(chunk))) > 0)
        text->append(chunk, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static std::function<void()> SystemDirectoryAction;

static void RunSystemDirectoryAction(void *)
{
    std::function<void()> action;
    action.swap(SystemDirectoryAction);
    action();
}

void BeforeSystemDirectoryCall(int n, std::function<void()> action)
{
    SystemDirectoryAction = n > 0 ? std::move(action) : std::function<void()>();
    HostBeforeCall("GetSystemDirectoryA", n, RunSystemDirectoryAction, NULL);
}

void SetFault(const char *function, FAULT_KIND kind)
{
    if (!HostSetFault(function, kind)) {
        fprintf(stderr, "no fault for %s\n", function);
        abort();
    }
}

void SetPlatform9x(bool on)
{
    if (on)
        setenv("QUVDB_HOST_PLATFORM", "9x", 1);
    else
        unsetenv("QUVDB_HOST_PLATFORM");
}

void FailGlobalAllocAt(int n) { HostFailGlobalAllocAt(n); }

void FailCallAt(const char *function, int n, bool persistent)
{
    if (!HostFailCallAt(function, n, persistent)) {
        fprintf(stderr, "no countdown for %s\n", function);
        abort();
    }
    HostLogCalls(1);
}

int FaultsFired() { return HostFaultsFired(); }

std::vector<PlatformCall> PlatformCalls()
{
    std::vector<PlatformCall> calls;
    const char *function, *text;
    int failed;
    for (int i = 0; HostLoggedCall(i, &function, &text, &failed); ++i) {
        std::string subject = text, detail;
        size_t cut = subject.find('\n');
        if (cut != std::string::npos) {
            detail = subject.substr(cut + 1);
            subject.erase(cut);
        }
        calls.push_back(PlatformCall{function, subject, detail, failed != 0});
    }
    return calls;
}

void ResetFaults()
{
    HostResetFaults();
    SystemDirectoryAction = nullptr;
    SetPlatform9x(false);
}

int OutstandingGlobalBlocks() { return HostOutstandingGlobalBlocks(); }
int OpenSearchHandles() { return HostOpenSearchHandles(); }
void FailBinding(const char *name) { HostFailBinding(name); }
int ModuleReferencesHeld() { return HostModuleReferences(); }
