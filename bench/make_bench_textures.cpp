// Writes the benchmark textures as DIR/NAME.pvr, for the memory check, or
// with "process" the whole-process set (bench/process.sh).
#include <cstdio>
#include <string>

#include "bench/bench_textures.h"

// A second argument other than "process" gives the usage text and status 2. The first texture that
// cannot be written ends the run with status 1; files written before it stay.
int main(int argc, char** argv) {
    const bool process = argc == 3 && std::string(argv[2]) == "process";
    if (argc != 2 && !process) {
        std::fputs("usage: kestrane-bench-textures DIR [process]\n", stderr);
        return 2;
    }
    const BenchTexture* textures = process ? kProcessTextures : kBenchTextures;
    const int count = process ? kProcessTextureCount : kBenchTextureCount;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes = MakeBenchTexture(textures[i]);
        const std::string path = std::string(argv[1]) + "/" + textures[i].name + ".pvr";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Buffered bytes may reach the disk only at fclose, so a write can still fail here after
        // fwrite counted them all.
        if (f && std::fclose(f) != 0) return 1;
        if (!ok) return 1;
    }
    return 0;
}
