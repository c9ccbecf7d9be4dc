// Shared pieces of the hostile-input and fault tests: in-memory conversion
// into plain vectors, deterministic filler data, scratch directories and a
// runner for the real kestrane-convert binary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support.h"

struct Converted {
    ConvertResult result = ConvertNotTexture;
    BITMAPINFOHEADER info{};
    bool pixelsReturned = false;
    std::vector<uint8_t> pixels;
};

// Converts from a heap copy of exactly file.size() bytes, so that a read
// one byte past the end is a finding under the sanitizers.
Converted ConvertBytes(const std::vector<uint8_t>& file, bool colourKey);

// Deterministic bytes that vary in every bit.
std::vector<uint8_t> Filler(size_t bytes, uint32_t seed);

// A "GBIX" block claiming `length` body bytes, then `body`, then `rest`.
std::vector<uint8_t> WithGbix(uint32_t length, const std::vector<uint8_t>& body,
                              const std::vector<uint8_t>& rest);

// The 54-byte headers of "out.bmp" followed by the pixel rows.
std::vector<uint8_t> BitmapFile(int bitsPerPixel, int width, int height,
                                const std::vector<uint8_t>& pixels);


struct RunLimits {
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    bool killAtFileSizeLimit = false;  // SIGXFSZ kills instead: a process ended mid-write
    bool asNobody = false;         // drop root to the unprivileged "nobody" first
};

struct RunResult {
    int exitStatus = -1;  // -1 when the program did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    pid_t pid = -1;
    std::string standardError;
};

// Runs `program` with `args` in `dir`, waiting at most 120 s; a program
// still running then is killed by its id and reported as not exited.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const RunLimits& limits = {});

// The kestrane-convert binary of this build.
const std::string& ConverterPath();

// Runs `body` in a forked child under `limits` and `dir`, returning the
// int it returns (0 to 255), or -1 when the child did not exit normally.
int RunInChild(int (*body)(), const std::string& dir, const RunLimits& limits = {});

// The names in `dir`, "." and ".." left out, sorted.
std::vector<std::string> FolderEntries(const std::string& dir);

// True when running as root: permission bits do not bind root.
bool RunningAsRoot();
// True when a child can drop to "nobody" (root with CAP_SETUID).
bool CanDropToNobody();
