#include "convert/png_deflate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <cstdlib>

namespace {

// zlib's level for a PNG level: 1 to 9 as they are; 10 and 11 are level 9
// with the search chain cut from 4096 to 256 and 1024 steps (pictures
// repeat a lot, and full-length chains over repeats are what make level 9
// slow), 12 is level 9 whole.
int ZlibLevel(int level) { return level < 9 ? level : 9; }

void Tune(z_stream* stream, int level) {
    if (level == 10) deflateTune(stream, 32, 258, 258, 256);
    if (level == 11) deflateTune(stream, 32, 258, 258, 1024);
}

}  // namespace

uint8_t* PngCompress(const uint8_t* data, size_t length, int level, PngData kind, size_t* outLength) {
    *outLength = 0;
    if (level < kPngLevelFastest || level > kPngLevelSmallest || uint64_t(length) > 0x7FFFFFFFu) return nullptr;
    // Z_FILTERED suits filtered rows of small differences; raw samples
    // compress better with the plain strategy.
    const int strategy = kind == PngFilteredRows ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    z_stream stream{};
    if (deflateInit2(&stream, ZlibLevel(level), Z_DEFLATED, 15, 9, strategy) != Z_OK) return nullptr;
    Tune(&stream, level);
    const uLong bound = deflateBound(&stream, uLong(length));
    auto* out = static_cast<uint8_t*>(std::malloc(bound));
    if (out == nullptr) {
        deflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = data;
    stream.avail_in = uInt(length);
    stream.next_out = out;
    stream.avail_out = uInt(bound);
    const int result = deflate(&stream, Z_FINISH);
    *outLength = size_t(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        std::free(out);
        *outLength = 0;
        return nullptr;
    }
    return out;
}
