#include "tests/hostile/hostile_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>


namespace {

constexpr uid_t kNobody = 65534;
constexpr int kRunTimeoutMs = 120000;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// In the child only: applies the limits; false when one cannot be had.
bool ApplyLimits(const RunLimits& limits) {
    if (limits.fileSizeLimit >= 0) {
        // Ignored, the signal turns the oversized write into a short write
        // (EFBIG), which the program must treat as a failed write; left to
        // its default, it ends the process inside that write.
        signal(SIGXFSZ, limits.killAtFileSizeLimit ? SIG_DFL : SIG_IGN);
        const rlimit r{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
        const rlimit noCore{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) return false;
    }
    if (limits.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        return false;
    return true;
}

// Waits for `pid` until the deadline; kills it by its id when it passes.
int WaitBounded(pid_t pid, std::chrono::steady_clock::time_point deadline, int* signalled = nullptr) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    if (signalled != nullptr) *signalled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Converted ConvertBytes(const std::vector<uint8_t>& file, bool colourKey) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() ? file.size() : 1]);
    if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
    Converted out;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(1);  // must come back null on failure
    out.result = ConvertTextureBytes(exact.get(), file.size(), colourKey, &out.info, &pixels);
    out.pixelsReturned = pixels != nullptr;
    if (out.result == ConvertOk && pixels != nullptr) {
        out.pixels.assign(pixels, pixels + out.info.biSizeImage);
        LocalFree(pixels);
    }
    return out;
}

std::vector<uint8_t> Filler(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        out[i] = uint8_t(s >> 11);
    }
    return out;
}

std::vector<uint8_t> WithGbix(uint32_t length, const std::vector<uint8_t>& body,
                              const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> out;
    out.reserve(8 + body.size() + rest.size());
    for (char c : {'G', 'B', 'I', 'X'}) out.push_back(uint8_t(c));
    PutU32(out, length);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<uint8_t> BitmapFile(int bitsPerPixel, int width, int height,
                                const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out = {'B', 'M'};
    PutU32(out, uint32_t(54 + pixels.size()));
    PutU32(out, 0);
    PutU32(out, 54);
    PutU32(out, 40);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    PutU16(out, 1);
    PutU16(out, uint32_t(bitsPerPixel));
    PutU32(out, 0);
    PutU32(out, uint32_t(pixels.size()));
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const RunLimits& limits) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        if (chdir(dir.c_str()) != 0 || !ApplyLimits(limits)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    pollfd p{pipeFds[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, kRunTimeoutMs) > 0) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.standardError.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    result.pid = pid;
    result.exitStatus = pid > 0 ? WaitBounded(pid, deadline, &result.signal) : -1;
    return result;
}

const std::string& ConverterPath() {
    static const std::string path = KESTRANE_CONVERT_PATH;
    return path;
}

int RunInChild(int (*body)(), const std::string& dir, const RunLimits& limits) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !ApplyLimits(limits)) _exit(126);
        _exit(body() & 0xFF);
    }
    if (pid < 0) return -1;
    return WaitBounded(pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs));
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool RunningAsRoot() { return geteuid() == 0; }

bool CanDropToNobody() {
    if (!RunningAsRoot()) return false;
    RunLimits limits;
    limits.asNobody = true;
    return RunInChild([] { return getuid() == kNobody ? 0 : 1; }, "/", limits) == 0;
}
