// Helpers shared by the tests: files and scratch directories, running a
// program, memory that faults just past its end, and the bitmap rows a
// texture should convert to, worked out from the image that was encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tools/texture_encoder.h"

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

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out, err;
};
// Runs args[0] with the arguments as raw bytes, in directory `cwd`. The
// child is killed by an alarm if it runs for more than 60 seconds.
ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& cwd);

// What `body` writes to file descriptor 2.
std::string CaptureStderr(const std::function<void()>& body);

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

inline const TextureHeader* AsHeader(const std::vector<uint8_t>& file, size_t at = 0) {
    return reinterpret_cast<const TextureHeader*>(file.data() + at);
}

// The header followed by `data`.
std::vector<uint8_t> TextureBytes(int pixelFormat, int dataFormat, int width, int height,
                                  const std::vector<uint8_t>& data);

// Bitmap pixel rows as the converter must produce them from `source`, with
// zero fill bytes and the colour key where the mask pass marks a texel.
std::vector<uint8_t> ExpectedPixels(const TextureSource& source, bool keyed);

// Random image data of the shape the source's layout wants.
void FillRandomImage(TextureSource* source, uint32_t seed);

bool IsTwiddledFormat(int dataFormat);
bool IsVqFormat(int dataFormat);
bool IsSmallVqFormat(int dataFormat);

// One 24-bit pixel of a bottom-up buffer: blue, green, red.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x,
                             int y);
std::vector<uint8_t> Expanded(uint16_t texel, int pixelFormat);

// The 54-byte headers of a bitmap file, read back little-endian.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at);
