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

// Every channel's value, clamped, by (32 times its value + 16) / 32 plus
// kChannelBias: the sums reach from -220 to 473, so no index leaves the
// table. Made once, at compile time.
constexpr int kChannelBias = 512;
struct ChannelTable {
    uint8_t value[1024];
    constexpr ChannelTable() : value() {
        for (int i = 0; i < 1024; ++i) {
            const int v = i - kChannelBias;
            value[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
};
constexpr ChannelTable kChannels;

// A channel from 32 times its value: rounded halves up (the bias keeps the
// shift on non-negative numbers, where it rounds down) and clamped.
inline uint8_t Channel(int scaled) { return kChannels.value[(scaled + 16 + 32 * kChannelBias) >> 5]; }

// The chroma terms a pair shares, 32 times their value.
struct Chroma {
    int red, green, blue;
};

inline Chroma PairChroma(uint32_t u, uint32_t v) {
    const int du = int(u) - 128, dv = int(v) - 128;
    return {44 * dv, -11 * du - 22 * dv, 55 * du};
}

inline Rgba YuvColour(uint32_t y, const Chroma& c) {
    const int luma = 32 * int(y);
    return {Channel(luma + c.red), Channel(luma + c.green), Channel(luma + c.blue), 255};
}

// Calls put(row, x, colour) for every pixel, a pair at a time, row(y)
// giving each row's destination once; the layout's texel(x, y) is chosen
// once for the whole image.
template <class Texel, class Row, class Put>
void EachPair(int width, int firstRow, int endRow, Texel texel, Row row, Put put) {
    for (int y = firstRow; y < endRow; ++y) {
        auto* out = row(y);
        for (int x = 0; x + 1 < width; x += 2) {
            const uint32_t first = texel(x, y), second = texel(x + 1, y);
            const Chroma c = PairChroma(first & 0xFF, second & 0xFF);
            put(out, x, YuvColour(first >> 8, c));
            put(out, x + 1, YuvColour(second >> 8, c));
        }
    }
}

// The 16-bit texels of a plan, by image position, in whichever layout it
// names: the codebook's texel in the vector-quantised layouts (top-left,
// bottom-left, top-right, bottom-right within a code's block).
template <class Visit>
void WithTexelsOf(const TexturePlan& plan, const TextureHeader* header, Visit visit) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* data = start + plan.layout.dataOffset;
    const uint8_t* codebook = start + plan.layout.codebookOffset;
    const int w = plan.width, h = plan.height;
    TwiddleTable t;
    BuildTwiddleTable(&t);
    const auto fromCode = [&](uint32_t code, int x, int y) {
        return ReadLe16(codebook + 8 * size_t(code) + 2 * size_t((x & 1) * 2 + (y & 1)));
    };
    switch (plan.layout.decoder) {
    case DecoderTwiddled:
        return visit([data, &t](int x, int y) { return ReadLe16(data + 2 * size_t(Position(t, x, y))); });
    case DecoderTwiddledRectangle:
        return visit([data, &t, w, h](int x, int y) {
            return ReadLe16(data + 2 * size_t(RectanglePosition(t, w, h, x, y)));
        });
    case DecoderLinear:
        return visit([data, w](int x, int y) { return ReadLe16(data + 2 * (size_t(y) * size_t(w) + size_t(x))); });
    case DecoderVq:
        return visit([&](int x, int y) { return fromCode(data[Position(t, x / 2, y / 2)], x, y); });
    case DecoderSmallVq:
        return visit([&](int x, int y) {
            const uint32_t at = Position(t, x / 2, y / 2);
            return fromCode((data[at >> 1] >> ((at & 1) * 4)) & 15u, x, y);
        });
    case DecoderNone: break;
    }
}

// The pixels of rows [firstRow, endRow).
template <class Row, class Put>
void EachYuvPixel(const TexturePlan& plan, const TextureHeader* header, int firstRow, int endRow, Row row,
                  Put put) {
    const int w = plan.width;
    WithTexelsOf(plan, header,
                 [w, firstRow, endRow, row, put](auto texel) { EachPair(w, firstRow, endRow, texel, row, put); });
}

}  // namespace

void DecodeYuvRows(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels) {
    // Taken into locals: a store through a byte pointer could otherwise
    // change the plan, which would then be read again for every pixel.
    const size_t stride = size_t(plan.rowStride), last = size_t(plan.height - 1);
    const auto row = [pixels, stride, last](int y) { return pixels + (last - size_t(y)) * stride; };
    EachYuvPixel(plan, header, 0, plan.height, row, [](uint8_t* out, int x, Rgba c) {
        out[3 * x] = c.b;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.r;
    });
}

void DecodeYuvRgba(const TexturePlan& plan, const TextureHeader* header, int firstRow, int endRow, Rgba* out) {
    const size_t width = size_t(plan.width);
    const auto row = [out, width, firstRow](int y) { return out + size_t(y - firstRow) * width; };
    EachYuvPixel(plan, header, firstRow, endRow, row, [](Rgba* pixel, int x, Rgba c) { pixel[x] = c; });
}

void KeyTwiddledTexels(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels) {
    const size_t stride = size_t(plan.rowStride), last = size_t(plan.height - 1);
    const int w = plan.width, h = plan.height;
    WithTexelsOf(plan, header, [pixels, stride, last, w, h](auto texel) {
        for (int y = 0; y < h; ++y) {
            uint8_t* out = pixels + (last - size_t(y)) * stride;
            for (int x = 0; x < w; ++x) {
                if (!KeyedTexel(texel(x, y))) continue;
                out[3 * x] = 255;
                out[3 * x + 1] = 0;
                out[3 * x + 2] = 255;
            }
        }
    });
}
