// Writes the benchmark textures as DIR/NAME.pvr, for the memory check.
#include <cstdio>
#include <string>

#include "bench/bench_textures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kestrane-bench-textures DIR\n", stderr);
        return 2;
    }
    for (int i = 0; i < kBenchTextureCount; ++i) {
        const std::vector<uint8_t> bytes = MakeBenchTexture(kBenchTextures[i]);
        const std::string path = std::string(argv[1]) + "/" + kBenchTextures[i].name + ".pvr";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && std::fclose(f) != 0) return 1;
        if (!ok) return 1;
    }
    return 0;
}
