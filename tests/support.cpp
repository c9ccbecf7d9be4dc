/*
 * Gives the tests scratch folders, child processes under limits, in-memory conversions and guarded
 * buffers. RunProgram and RunInChild share one path: fork, enter the folder, apply the limits in
 * the child, then wait in the parent against a deadline; RunProgram also drains two pipes before
 * it waits. Folders, the working directory and mappings are owned by objects whose destructors
 * undo them, so a test that leaves early still cleans up. CanDropToNobody and CaptureStderr are
 * built from these same pieces.
 */
#include "tests/support.h"

#include "tests/model/format_model.h"
#include "convert/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

// A file that cannot be opened reads as empty: the failed stream's iterator equals the end
// iterator at once.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// lstat: a dangling link left where a file should not be counts as there.
bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the unique name over the X's in place, so it
    // needs a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrane-test.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    chmod(path.c_str(), 0755);  // reachable by "nobody" in the permission tests
}

// Tests take rights away (read-only folders, unreadable files); give them
// back so that everything can be removed.
ScratchDir::~ScratchDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Each entry gets its rights back before the increment descends into it, so a folder made
    // unreadable can be listed by then. The error_code overloads keep the destructor from
    // throwing.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec))
        chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
    chmod(path.c_str(), 0755);
    fs::remove_all(path, ec);
}

InDirectory::InDirectory(const std::string& dir) {
    previous = std::filesystem::current_path().string();
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
}

InDirectory::~InDirectory() {
    // A destructor cannot report failure by throwing, and carrying on would run later tests in the
    // wrong directory.
    if (chdir(previous.c_str()) != 0) std::abort();
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kRunTimeoutMs = 120000;

// In the child only: applies the limits; false when one cannot be had.
bool ApplyLimits(const RunLimits& limits) {
    // Zero is a real limit here; only negative values mean none.
    if (limits.fileSizeLimit >= 0) {
        // Ignored, the signal turns the oversized write into a short write
        // (EFBIG), which the program must treat as a failed write; left to
        // its default, it ends the process inside that write.
        signal(SIGXFSZ, limits.killAtFileSizeLimit ? SIG_DFL : SIG_IGN);
        const rlimit r{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
        const rlimit noCore{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) return false;
    }
    if (limits.addressSpaceLimit >= 0) {
        const rlimit r{rlim_t(limits.addressSpaceLimit), rlim_t(limits.addressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &r) != 0) return false;
    }
    // The user id goes last: once root is given up, the process may no longer change its groups.
    if (limits.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        return false;
    return true;
}

using Deadline = std::chrono::steady_clock::time_point;

// The steady clock does not move when the system time is set, so the allowance stays 120 s.
Deadline RunDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
}

// Waits for `pid` until the deadline; kills it by its id when it passes.
int WaitBounded(pid_t pid, Deadline deadline, int* signalled = nullptr) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie is left. `*signalled` is not written on
            // this path, so a timeout shows as exit code -1 with signal 0 in the result.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    if (signalled != nullptr) *signalled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads both pipes until both are closed or the deadline passes; either
// may fill first, so they are read together.
void ReadBoth(int outFd, int errFd, Deadline deadline, std::string* out, std::string* err) {
    pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {out, err};
    char buffer[4096];
    while ((p[0].fd >= 0 || p[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        // Wakes at least once a second, so the deadline is checked even when the child writes
        // nothing.
        if (poll(p, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                close(p[i].fd);
                // poll skips negative descriptors, so a finished pipe stays in the array without
                // being reported again.
                p[i].fd = -1;
            }
        }
    }
    // Descriptors are still open here only when the deadline passed or poll failed.
    for (const pollfd& each : p)
        if (each.fd >= 0) close(each.fd);
}

}  // namespace

ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                         const RunLimits& limits) {
    int outPipe[2], errPipe[2];
    // Close-on-exec drops the child's original pipe ends at execv. The copies dup2 makes on 1 and
    // 2 do not inherit the flag, so they are what the program keeps.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return {};
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The folder is entered before the limits apply, so with rights that "nobody" may lack. A
        // relative args[0] is then looked up from `cwd`. Exit code 126 means the setup failed, 127
        // that execv did.
        if (chdir(cwd.c_str()) != 0 || !ApplyLimits(limits)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must let go of its write ends, or the reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    const Deadline deadline = RunDeadline();
    // Draining comes before waiting: a child that fills a pipe blocks until someone reads, and
    // would never exit.
    ReadBoth(outPipe[0], errPipe[0], deadline, &result.out, &result.err);
    result.pid = pid;
    result.exitCode = pid > 0 ? WaitBounded(pid, deadline, &result.signal) : -1;
    return result;
}

ProcessResult RunInChild(int (*body)(), const std::string& dir, const RunLimits& limits) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !ApplyLimits(limits)) _exit(126);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(body() & 0xFF);
    }
    ProcessResult result;
    result.pid = pid;
    if (pid > 0) result.exitCode = WaitBounded(pid, RunDeadline(), &result.signal);
    return result;
}

bool RunningAsRoot() { return geteuid() == 0; }

// The filter lets other architectures and other call numbers through, then splits by `refused`.
// For links the jump of 2 skips the flag load and test and lands on the error return; for unnamed
// files the jump of 0 falls into the test of openat's third argument, its flags. O_DIRECTORY is
// masked out because O_TMPFILE contains it and BPF_JSET matches on any shared bit, so opening a
// plain directory would be refused too.
bool RefuseInThisProcess(Refused refused) {
#ifndef __x86_64__
    return false;
#endif
    const int call = refused == RefuseUnnamedFiles ? __NR_openat : __NR_linkat;
    const unsigned error = refused == RefuseUnnamedFiles ? EOPNOTSUPP : ENOENT;
    // Only the flag bits of O_TMPFILE mark the refused openat; a linkat is
    // refused whatever its arguments (the jump over the flag test).
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JA, refused == RefuseLinks ? 2u : 0u, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unsigned(O_TMPFILE & ~O_DIRECTORY), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
    // Without root, the kernel accepts a filter only after no-new-privileges is set, hence the
    // order. An installed filter cannot be removed, so it binds this process until it ends.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

std::string ThisHostPart() {
    // The last byte is held back and stays zero, so a truncated name is still terminated.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::wstring part = TemporaryHostPart(host);
    return std::string(part.begin(), part.end());  // ASCII alone
}

std::string TemporaryName(long pid, unsigned n, const std::string& host) {
    return ".kestrane." + host + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

long EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return long(pid);
}

std::string ErrnoText(int error) { return std::strerror(error); }

bool CanDropToNobody() {
    if (!RunningAsRoot()) return false;
    RunLimits limits;
    limits.asNobody = true;
    // A child that fails to drop exits with 126 before the body runs, so only a real change of
    // user gives 0.
    return RunInChild([] { return getuid() == kNobody ? 0 : 1; }, "/", limits).exitCode == 0;
}

Converted ConvertBytes(const std::vector<uint8_t>& file, bool colourKey) {
    // An empty file still gets a one-byte block, while the length passed on stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.empty() ? 1 : file.size()]);
    if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
    Converted out;
    // The address 1 is a marker, never dereferenced: a failure that leaves the pointer alone shows
    // up as non-null. For the same reason the failure branch below does not free it.
    uint8_t* pixels = reinterpret_cast<uint8_t*>(1);  // must come back null on failure
    out.result = ConvertTextureBytes(exact.get(), file.size(), colourKey, &out.info, &pixels);
    out.pixelsReturned = pixels != nullptr;
    if (out.result == ConvertOk && pixels != nullptr) {
        out.pixels.assign(pixels, pixels + out.info.biSizeImage);
        LocalFree(pixels);
    } else if (out.result != ConvertOk && pixels != nullptr) {
        ADD_FAILURE() << "a failed conversion handed back a buffer";
    }
    return out;
}

std::string WithoutKeyNotes(const std::string& err) {
    std::string kept;
    for (size_t at = 0; at < err.size();) {
        // The last line may lack a newline: find then gives npos and min picks the final index.
        // For "ab\ncd" the pieces are [0, 3) and [3, 5).
        const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
        const std::string line = err.substr(at, end - at);
        if (line.find(": note: in the keyed viewer ") == std::string::npos) kept += line;
        at = end;
    }
    return kept;
}

std::string CaptureStderr(const std::function<void()>& body) {
    ScratchDir capture;
    const std::string path = capture.File("stderr");
    // Text buffered earlier must go to the real stderr; the second flush pushes the body's own
    // text into the file before descriptor 2 is restored.
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The data is pushed against the guard page rather than placed at the start. With 4096-byte pages,
// 5000 bytes take 2 data pages and 1 guard page; `data` starts at 8192 - 5000 = 3192, and its last
// byte is at 8191. `data` is therefore aligned only as far as the size allows.
GuardedBytes::GuardedBytes(size_t bytes, uint8_t fill) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (bytes + page - 1) / page;
    mapBytes = (dataPages + 1) * page;
    map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    auto* base = static_cast<uint8_t*>(map);
    mprotect(base + dataPages * page, page, PROT_NONE);
    size = bytes;
    data = base + dataPages * page - bytes;
    for (size_t i = 0; i < bytes; ++i) data[i] = fill;
}

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& content) : GuardedBytes(content.size(), 0) {
    for (size_t i = 0; i < size; ++i) data[i] = content[i];
}

GuardedBytes::~GuardedBytes() { munmap(map, mapBytes); }

std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x,
                             int y) {
    // Row 0 of the picture is stored last: with height 2, the pixel x = 1, y = 0 lies at one
    // stride plus 3. Coordinates are not checked.
    const size_t at = size_t(model::Stride(24, uint32_t(width))) * size_t(height - 1 - y) + 3 * size_t(x);
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. Bytes 78 56 34 12 give 0x12345678. The caller must make sure `at + 3` is
    // inside the vector.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
