// Writes the textures of the viewer's end-to-end tests with the project's
// encoder.
//
//   kestrane-x11-texture OUTPUT WIDTH HEIGHT [picture | checker | linear]
//
// picture (the default): a twiddled 5-6-5 image with see-through texels,
//   of odd width and not square, so that a mirrored, transposed or shifted
//   window shows; one row is the opaque near-magenta (248, 0, 248).
// checker: twiddled, see-through texels in a checker of 1 by 2 cells over
//   all but a solid block, so that the see-through region needs hundreds of
//   thousands of rectangles.
// linear: the row-by-row layout, which allows sides up to 65535.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/model/texture_writer.h"

namespace {

const uint16_t kSeeThrough = 0;       // high byte 0: keyed
const uint16_t kNearMagenta = 0xF81F; // 5-6-5 full red and blue: 248, 0, 248

// Red follows x and green y, with blue in bands; red 2 or more keeps the
// high byte above 15, so the texel stays opaque.
uint16_t Gradient(int x, int y, int width, int height) {
    const int red = 2 + x * 28 / width, green = 8 + y * 54 / height;
    const int blue = (x / 4 + y / 3) % 2 ? 24 : 6;
    return uint16_t(red << 11 | green << 5 | blue);
}

// A hole, a cut-off corner and a see-through stripe on the right.
uint16_t PictureTexel(int x, int y, int width, int height) {
    const int cx = width / 3, cy = height / 2, r = height / 5;
    const bool hole = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
    const bool corner = x + y < height / 4;
    const bool stripe = x == width - 3;
    if (hole || corner || stripe) return kSeeThrough;
    if (y == height - 4) return kNearMagenta;
    return Gradient(x, y, width, height);
}

uint16_t CheckerTexel(int x, int y, int width, int height) {
    const bool block = x < width / 5 && y < height / 7;
    if (!block && (x + y / 2) % 2 == 0) return kSeeThrough;
    return Gradient(x, y, width, height);
}

}  // namespace

int main(int argc, char** argv) {
    const char* kind = argc == 5 ? argv[4] : "picture";
    const bool picture = std::strcmp(kind, "picture") == 0;
    const bool checker = std::strcmp(kind, "checker") == 0;
    const bool linear = std::strcmp(kind, "linear") == 0;
    if ((argc != 4 && argc != 5) || !(picture || checker || linear)) {
        std::fputs("usage: kestrane-x11-texture OUTPUT WIDTH HEIGHT [picture|checker|linear]\n",
                   stderr);
        return 2;
    }
    TextureSource source;
    source.pixelFormat = 1;
    source.dataFormat = linear ? 9 : 1;
    source.width = std::atoi(argv[2]);
    source.height = std::atoi(argv[3]);
    const int largest = linear ? 65535 : 1024;
    const int lowest = linear ? 1 : 8;
    if (source.width < 8 || source.height < lowest || source.width > largest ||
        source.height > largest) {
        std::fprintf(stderr, "kestrane-x11-texture: sides of 8 to %d\n", largest);
        return 2;
    }
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            source.texels.push_back(checker ? CheckerTexel(x, y, source.width, source.height)
                                    : picture ? PictureTexel(x, y, source.width, source.height)
                                              : Gradient(x, y, source.width, source.height));
    const std::vector<uint8_t> bytes = EncodeTexture(source);
    FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if ((f && std::fclose(f) != 0) || !ok) {
        std::fprintf(stderr, "kestrane-x11-texture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
