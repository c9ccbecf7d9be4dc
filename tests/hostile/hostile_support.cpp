/*
 * Builds the byte images the hostile tests feed in or compare against, and runs or locates the
 * programs under test. The file builders append little-endian fields to a growing vector and copy
 * the caller's payload unchecked. The viewer's conversion gets its path through a file-level
 * global, which must be filled before the child runs. Folder listings come back sorted so that two
 * can be compared directly.
 */
#include "tests/hostile/hostile_support.h"

#include "app/viewer.h"

#include <dirent.h>

#include <algorithm>


namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

ConvertResult ExpectedResult(model::Verdict verdict) {
    switch (verdict) {
    case model::Converts: return ConvertOk;
    case model::TooLarge: return ConvertTooLarge;
    case model::Unsupported: return ConvertUnsupported;
    case model::Truncated: return ConvertTruncated;
    // Shares the return below with any value outside the enum.
    case model::NotTexture: break;
    }
    return ConvertNotTexture;
}

std::vector<uint8_t> Filler(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    // The + 1 keeps seed 0 from giving state 0, which the xorshift steps below would never leave.
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        out[i] = uint8_t(s >> 11);
    }
    return out;
}

// `length` is written as given, never checked against body.size(), so a block can claim more or
// less than it holds.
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
    // File size, headers included: 192 pixel bytes give 246. Rows must arrive already padded.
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

namespace {
std::wstring g_childSource;  // the child's copy of the path: g_SourcePath points into it

int ConvertInChild() {
    g_SourcePath = &g_childSource[0];
    const int result = ConvertTexture();
    // Keeps -1 apart from other nonzero results, which become 2.
    return result == -1 ? 1 : result == 0 ? 0 : 2;
}
}  // namespace

ProcessResult ViewerConversion(const std::string& dir, const std::string& source,
                               const RunLimits& limits) {
    g_childSource.assign(source.begin(), source.end());
    return RunInChild(ConvertInChild, dir, limits);
}

const std::string& ConverterPath() {
    static const std::string path = KESTRANE_CONVERT_PATH;
    return path;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
