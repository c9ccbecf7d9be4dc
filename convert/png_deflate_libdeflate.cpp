#include "convert/png_deflate.h"

#include <libdeflate.h>

#include <cstdlib>

namespace {

// libdeflate compresses a whole buffer in one call; its compressors are
// cheap to make next to a picture's compression, so each call makes its own
// and threads share nothing.
struct Compressor {
    explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
    ~Compressor() { libdeflate_free_compressor(c); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    libdeflate_compressor* c;
};

bool Usable(size_t length, int level) {
    // A 32-bit size_t bounds the output buffer first.
    return level >= kPngLevelFastest && level <= kPngLevelSmallest && length <= (SIZE_MAX >> 2);
}

}  // namespace

uint8_t* PngCompress(const uint8_t* data, size_t length, int level, PngData /*kind*/, size_t* outLength) {
    *outLength = 0;
    if (!Usable(length, level)) return nullptr;
    Compressor compressor(level);
    if (compressor.c == nullptr) return nullptr;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, length);
    auto* out = static_cast<uint8_t*>(std::malloc(bound));
    if (out == nullptr) return nullptr;
    *outLength = libdeflate_zlib_compress(compressor.c, data, length, out, bound);
    if (*outLength == 0) {
        std::free(out);
        return nullptr;
    }
    return out;
}
