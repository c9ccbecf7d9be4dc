// Helpers shared by the tests: files and scratch directories, running a
// program or a function in a child under limits, memory that faults just
// past its end, conversion in memory into plain vectors, and the bitmap rows
// a texture should convert to, worked out from the image that was encoded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "decode/decode.h"
#include "tests/model/texture_writer.h"

// Bytes that no decoder writes: buffers are pre-filled with this so that
// "left untouched" can be seen.
constexpr uint8_t kUntouched = 0xCD;

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool PathExists(const std::string& path);

// A fresh directory, removed with everything in it (rights restored first)
// at the end of the scope.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Makes `dir` the current directory for the scope.
struct InDirectory {
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    std::string previous;
};

// What a child runs under; every limit is off by default.
struct RunLimits {
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    bool killAtFileSizeLimit = false;  // SIGXFSZ kills instead: a process ended mid-write
    bool asNobody = false;         // drop root to the unprivileged "nobody" first
    long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes; AddressSanitizer cannot run under one
};

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    pid_t pid = -1;
    std::string out, err;
};
// Runs args[0] with the arguments as raw bytes, in directory `cwd`, under
// `limits`, and keeps both of its outputs (through pipes, which no file-size
// limit cuts short). Waits at most 120 s; a program still running then is
// killed by its id and reported as not exited.
ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                         const RunLimits& limits = {});

// Runs `body` in a forked child under `limits` and `dir`, as RunProgram
// runs a program: exitCode is the int `body` returns (0 to 255), -1 when
// the child did not exit normally; out and err stay empty.
ProcessResult RunInChild(int (*body)(), const std::string& dir, const RunLimits& limits = {});

// True when running as root: permission bits do not bind root.
bool RunningAsRoot();

// The system's words for an errno, as the programs give them after their
// own: "cannot be opened: " + ErrnoText(ENOENT).
std::string ErrnoText(int error);
// True when a child can drop to "nobody" (root with CAP_SETUID).
bool CanDropToNobody();

// Makes this process's system refuse one call as a system without unnamed
// files would (kept across exec): openat with O_TMPFILE (EOPNOTSUPP, as file
// systems without them answer), or every linkat (ENOENT, as without /proc).
// False where it cannot (the filter knows only x86-64's calls).
enum Refused { RefuseUnnamedFiles, RefuseLinks };
bool RefuseInThisProcess(Refused refused);

// The host's part of the temporaries' names on this machine.
std::string ThisHostPart();
// The name of temporary number `n` that process `pid` gives a new file,
// on this host or the one whose part is `host`.
std::string TemporaryName(long pid, unsigned n, const std::string& host = ThisHostPart());
// The number of a process that has just ended (a child waited for): no
// process has it for a while, as numbers are given in turn.
long EndedProcess();

// What `body` writes to file descriptor 2.
std::string CaptureStderr(const std::function<void()>& body);

// kestrane-encode's standard error without its notes on the keyed viewer's
// see-through (" note: in the keyed viewer "), which any picture with
// colours the key takes gives; its own tests check them.
std::string WithoutKeyNotes(const std::string& err);

// Bytes whose last byte lies just before an inaccessible page: reading or
// writing one byte past the end faults.
struct GuardedBytes {
    explicit GuardedBytes(const std::vector<uint8_t>& content);
    GuardedBytes(size_t size, uint8_t fill);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    std::vector<uint8_t> Contents() const { return {data, data + size}; }
    uint8_t* data = nullptr;
    size_t size = 0;
    void* map = nullptr;
    size_t mapBytes = 0;
};

// One in-memory conversion, as plain values.
struct Converted {
    ConvertResult result = ConvertNotTexture;
    BITMAPINFOHEADER info{};
    bool pixelsReturned = false;  // a failure must hand back no buffer
    std::vector<uint8_t> pixels;
};

// ConvertTextureBytes from a heap copy of exactly file.size() bytes, so that
// a read one byte past the end is a finding under the sanitizers. A failure
// that hands back a buffer is a test failure here already.
Converted ConvertBytes(const std::vector<uint8_t>& file, bool colourKey);

inline const TextureHeader* AsHeader(const std::vector<uint8_t>& file, size_t at = 0) {
    return reinterpret_cast<const TextureHeader*>(file.data() + at);
}

// One 24-bit pixel of a bottom-up buffer: blue, green, red.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x,
                             int y);

// The 54-byte headers of a bitmap file, read back little-endian.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at);
