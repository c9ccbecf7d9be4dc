// Writes the textures of the viewer's end-to-end tests with the project's
// encoder: a twiddled 5-6-5 image with see-through texels, small, of odd
// width and not square, so that a mirrored, transposed or shifted window
// shows.
//
//   kestrane-x11-texture OUTPUT WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/texture_encoder.h"

namespace {

// A hole, a cut-off corner and a see-through stripe on the right; the rest
// a gradient whose red follows x and green y, with blue in bands.
uint16_t Texel(int x, int y, int width, int height) {
    const int cx = width / 3, cy = height / 2, r = height / 5;
    const bool hole = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
    const bool corner = x + y < height / 4;
    const bool stripe = x == width - 3;
    if (hole || corner || stripe) return 0;  // high byte 0: keyed
    const int red = 2 + x * 28 / width, green = 8 + y * 54 / height, blue = (x / 4 + y / 3) % 2 ? 24 : 6;
    return uint16_t(red << 11 | green << 5 | blue);  // red 2 or more keeps the high byte above 15
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: kestrane-x11-texture OUTPUT WIDTH HEIGHT\n", stderr);
        return 2;
    }
    TextureSource source;
    source.pixelFormat = 1;
    source.dataFormat = 1;
    source.width = std::atoi(argv[2]);
    source.height = std::atoi(argv[3]);
    if (source.width < 8 || source.height < 8 || source.width > 1024 || source.height > 1024) {
        std::fputs("kestrane-x11-texture: sides of 8 to 1024\n", stderr);
        return 2;
    }
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            source.texels.push_back(Texel(x, y, source.width, source.height));
    const std::vector<uint8_t> bytes = EncodeTexture(source);
    FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if ((f && std::fclose(f) != 0) || !ok) {
        std::fprintf(stderr, "kestrane-x11-texture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
