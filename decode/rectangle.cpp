// The rectangular twiddled layout: square twiddled blocks of side
// min(W, H), one after another, left to right in a wide image and top to
// bottom in a tall one. Each block goes through the square decoder's 16-bit
// path, kernels included, into its own columns or rows of the bitmap.
#include "decode/decode.h"
#include "decode/kernels.h"

namespace {

int Smaller(int a, int b) { return a < b ? a : b; }

}  // namespace

uint32_t RectanglePosition(const TwiddleTable& t, int width, int height, int x, int y) {
    const int side = Smaller(width, height), within = side - 1;
    const uint32_t block = uint32_t(width > height ? x / side : y / side);
    return block * uint32_t(side) * uint32_t(side) + Position(t, x & within, y & within);
}

void DecodeTwiddledRectangleWith(const DecodeKernels& kernels, uint8_t* pixels,
                                 const uint8_t* texels, int width, int height, int pixelFormat,
                                 Mode16 mode) {
    if (width <= 0 || height <= 0 || BitsPerPixel(pixelFormat) != 24) return;
    const int side = Smaller(width, height), blocks = (width > height ? width : height) / side;
    const size_t stride = size_t(RowStride(24, width));
    const size_t blockBytes = 2 * size_t(side) * size_t(side);
    for (int b = 0; b < blocks; ++b) {
        const int x0 = width > height ? b * side : 0, y0 = width > height ? 0 : b * side;
        // Block row y is image row y0 + y: bottom-up, the block's own last
        // row lies (height - side - y0) rows into the buffer.
        const Rows rows{pixels + size_t(height - side - y0) * stride + 3 * size_t(x0), stride, side};
        DecodeTwiddled16Rows(kernels, rows, texels + size_t(b) * blockBytes, side, pixelFormat, mode);
    }
}

void DecodeTwiddledRectangle(uint8_t* pixels, const uint8_t* texels, int width, int height,
                             int pixelFormat, PassKind pass) {
    DecodeTwiddledRectangleWith(ChosenKernels(), pixels, texels, width, height, pixelFormat,
                                pass == ColourPass ? kColour16 : kMask16);
}

void DecodeTwiddledRectangleKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                                  int pixelFormat) {
    DecodeTwiddledRectangleWith(ChosenKernels(), pixels, texels, width, height, pixelFormat,
                                kKeyed16);
}
