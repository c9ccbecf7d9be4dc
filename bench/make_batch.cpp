// Writes a batch of 1024 by 1024 textures for the batch-conversion
// benchmark (bench/wine_batch.sh): COUNT files DIR/NNNN-LAYOUT.pvr, the
// layouts taken in turn, or with "none" COUNT files of DataFormat 0, which
// no decoder reads: the same 2 MiB of input and 3 MiB of output as the
// twiddled 16-bit files, so a batch of them costs the file calls and the
// heap alone.
//   kestrane-bench-batch DIR COUNT [none]
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_textures.h"
#include "decode/format.h"

namespace {

// Every layout at 1024: twiddled 16-bit (keyed, with mip chain), plain
// twiddled 16-bit, 8-bit and 4-bit index, both vector-quantised, linear.
const BenchTexture kLayouts[] = {
    {"twiddled16-mips", PixelRgb565, DataTwiddledMips16, 1024},
    {"twiddled16", PixelArgb4444, DataTwiddled, 1024},
    {"index8", PixelIndex8, DataTwiddledMips8, 1024},
    {"index4", PixelIndex4, DataTwiddledMips4, 1024},
    {"vq", PixelRgb565, DataVqMips, 1024},
    {"smallvq", PixelArgb1555, DataSmallVqMips, 1024},
    {"linear", PixelRgb565, DataLinear, 1024},
};
const int kLayoutCount = int(sizeof kLayouts / sizeof kLayouts[0]);

// The header's DataFormat byte.
constexpr size_t kDataFormatAt = offsetof(TextureHeader, dataFormat);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool none = argc == 4 && std::string(argv[3]) == "none";
    const long count = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if ((argc != 3 && !none) || count <= 0 || count > 9999) {
        std::fputs("usage: kestrane-bench-batch DIR COUNT [none]\n", stderr);
        return 2;
    }
    std::vector<std::vector<uint8_t>> files;
    for (const BenchTexture& layout : kLayouts) files.push_back(MakeBenchTexture(layout));
    std::vector<uint8_t> undecoded = files[1];
    undecoded[kDataFormatAt] = 0;
    for (long i = 0; i < count; ++i) {
        const int layout = int(i % kLayoutCount);
        char name[32];
        std::snprintf(name, sizeof name, "/%04ld-%s.pvr", i, none ? "none" : kLayouts[layout].name);
        if (!WriteFile(argv[1] + std::string(name), none ? undecoded : files[size_t(layout)]))
            return 1;
    }
    return 0;
}
