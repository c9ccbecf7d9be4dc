// YUV 4:2:2 (PixelFormat 3): texels come in pairs along a row, (x, y) and
// (x + 1, y) for even x, in image order, whatever the layout stores them
// in. The first texel holds Y0 in its high byte and U in its low byte, the
// second Y1 and V. Each pixel takes its own Y and the pair's U and V:
//
//   R = Y + 1.375 (V - 128)
//   G = Y - 0.34375 (U - 128) - 0.6875 (V - 128)
//   B = Y + 1.71875 (U - 128)
//
// every channel rounded to nearest, halves up, and clamped to 0..255. The
// factors are all multiples of 1/32, so the sums are exact in integers.
#include "decode/endian.h"
#include "decode/kernels.h"
#include "decode/rgba_image.h"

namespace {

// The 16-bit texels of a plan, by image position, in any layout.
struct Texels16 {
    const TexturePlan& plan;
    const uint8_t* data;
    const uint8_t* codebook;
    TwiddleTable t;
};

uint32_t CodeAt(const Texels16& s, int bx, int by) {
    const uint32_t at = Position(s.t, bx, by);
    if (s.plan.layout.decoder == DecoderVq) return s.data[at];
    return (s.data[at >> 1] >> ((at & 1) * 4)) & 15u;
}

uint32_t TexelAt(const Texels16& s, int x, int y) {
    const int w = s.plan.width, h = s.plan.height;
    switch (s.plan.layout.decoder) {
    case DecoderTwiddled: return ReadLe16(s.data + 2 * size_t(Position(s.t, x, y)));
    case DecoderTwiddledRectangle:
        return ReadLe16(s.data + 2 * size_t(RectanglePosition(s.t, w, h, x, y)));
    case DecoderLinear: return ReadLe16(s.data + 2 * (size_t(y) * size_t(w) + size_t(x)));
    case DecoderVq:
    case DecoderSmallVq: {
        // Within a code's block: top-left, bottom-left, top-right, bottom-right.
        const uint32_t code = CodeAt(s, x / 2, y / 2);
        return ReadLe16(s.codebook + 8 * size_t(code) + 2 * size_t((x & 1) * 2 + (y & 1)));
    }
    case DecoderNone: break;
    }
    return 0;
}

// A channel from 32 times its value: rounded halves up and clamped. The
// bias keeps the division on non-negative numbers, where it rounds down.
uint8_t Channel(int scaled) {
    const int bias = 1024;
    const int v = (scaled + 16 + 32 * bias) / 32 - bias;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

Rgba YuvColour(uint32_t y, uint32_t u, uint32_t v) {
    const int luma = 32 * int(y), du = int(u) - 128, dv = int(v) - 128;
    return {Channel(luma + 44 * dv), Channel(luma - 11 * du - 22 * dv), Channel(luma + 55 * du), 255};
}

// Calls put(x, y, colour) for every pixel, a pair at a time.
template <class Put>
void EachYuvPixel(const TexturePlan& plan, const TextureHeader* header, Put put) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    Texels16 s{plan, start + plan.layout.dataOffset, start + plan.layout.codebookOffset, {}};
    BuildTwiddleTable(&s.t);
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x + 1 < plan.width; x += 2) {
            const uint32_t first = TexelAt(s, x, y), second = TexelAt(s, x + 1, y);
            const uint32_t u = first & 0xFF, v = second & 0xFF;
            put(x, y, YuvColour(first >> 8, u, v));
            put(x + 1, y, YuvColour(second >> 8, u, v));
        }
}

uint8_t* BitmapPixel(const TexturePlan& plan, uint8_t* pixels, int x, int y) {
    return pixels + size_t(plan.height - 1 - y) * size_t(plan.rowStride) + 3 * size_t(x);
}

}  // namespace

void DecodeYuvRows(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels) {
    EachYuvPixel(plan, header, [&](int x, int y, Rgba c) {
        uint8_t* out = BitmapPixel(plan, pixels, x, y);
        out[0] = c.b;
        out[1] = c.g;
        out[2] = c.r;
    });
}

void DecodeYuvRgba(const TexturePlan& plan, const TextureHeader* header, Rgba* out) {
    const size_t row = size_t(plan.width);
    EachYuvPixel(plan, header, [&](int x, int y, Rgba c) { out[size_t(y) * row + size_t(x)] = c; });
}

void KeyTwiddledTexels(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    Texels16 s{plan, start + plan.layout.dataOffset, nullptr, {}};
    BuildTwiddleTable(&s.t);
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
            const uint32_t high = TexelAt(s, x, y) >> 8;
            if (high > 15 && high != 255) continue;
            uint8_t* out = BitmapPixel(plan, pixels, x, y);
            out[0] = 255;
            out[1] = 0;
            out[2] = 255;
        }
}
