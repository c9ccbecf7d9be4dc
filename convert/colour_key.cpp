// The colour-key merge: where the mask pass marked a texel transparent, the
// colour pass gets magenta, which the viewer's window shows see-through.
#include "convert/convert.h"

void ApplyColourKey(uint8_t* colour, const uint8_t* mask, const TextureHeader* header) {
    // Index outputs hold raw palette indices, to which the key means nothing,
    // and their buffers are too small for a 24-bit walk.
    if (BitsPerPixel(HeaderPixelFormat(header)) != 24) return;
    const int width = HeaderWidth(header), height = HeaderHeight(header);
    const size_t stride = size_t(RowStride(24, width));
    for (int r = 0; r < height; ++r) {
        uint8_t* c = colour + size_t(r) * stride;
        const uint8_t* m = mask + size_t(r) * stride;
        for (int x = 0; x < width; ++x, c += 3, m += 3) {
            // Green is not part of the test: a white mask pixel keys too.
            if (m[0] == 255 && m[2] == 255) {
                c[0] = 255;
                c[1] = 0;
                c[2] = 255;
            }
        }
    }
}
