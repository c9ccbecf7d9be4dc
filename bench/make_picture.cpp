// Writes the texture that the time-to-first-picture run shows: twiddled
// 16-bit colour with a mip chain (DataFormat 2), of the largest legal size,
// drawn like a sprite: a shaded disc with a ring of see-through holes on a
// see-through background, so that the colour key cuts a Shape region of a
// few runs a row, as real keyed textures do.
//
//   kestrane-bench-picture OUTPUT [SIDE]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/format.h"
#include "tests/model/texture_writer.h"

namespace {

// 5-6-5 colour; 0 (high byte 0) is keyed.
uint16_t Texel(int x, int y, int side) {
    const int c = side / 2, dx = x - c, dy = y - c;
    const int d2 = dx * dx + dy * dy, r = side * 15 / 32;
    if (d2 >= r * r) return 0;
    // A ring of holes: cells of a 64-pixel grid at about two thirds out.
    const int hx = (x & 63) - 32, hy = (y & 63) - 32;
    const int ring = r * 2 / 3;
    if (hx * hx + hy * hy < 12 * 12 && d2 > (ring - 40) * (ring - 40) && d2 < (ring + 40) * (ring + 40))
        return 0;
    const int red = 4 + x * 27 / side, green = 8 + y * 55 / side;
    const int blue = ((x >> 3) + (y >> 3)) % 2 ? 26 : 6;
    return uint16_t(red << 11 | green << 5 | blue);  // red 4 or more: never keyed
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: kestrane-bench-picture OUTPUT [SIDE]\n", stderr);
        return 2;
    }
    TextureSource source;
    source.pixelFormat = PixelRgb565;
    source.dataFormat = DataTwiddledMips16;
    source.width = source.height = argc == 3 ? std::atoi(argv[2]) : 1024;
    if (source.width < 64 || source.width > 1024 || (source.width & (source.width - 1)) != 0) {
        std::fputs("kestrane-bench-picture: SIDE is a power of two from 64 to 1024\n", stderr);
        return 2;
    }
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) source.texels.push_back(Texel(x, y, source.width));
    const std::vector<uint8_t> bytes = EncodeTexture(source);
    std::FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if ((f && std::fclose(f) != 0) || !ok) {
        std::fprintf(stderr, "kestrane-bench-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
