#include "tools/sample_texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLe(Bytes* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

void PutLe16At(Bytes* out, size_t at, uint16_t value) {
    (*out)[at] = uint8_t(value);
    (*out)[at + 1] = uint8_t(value >> 8);
}

// The 16 bits of a side's coordinate spread to the even places: the
// twiddled order interleaves x and y.
uint64_t Spread(uint32_t v) {
    uint64_t out = 0;
    for (int bit = 0; bit < 16; ++bit) out |= uint64_t(v >> bit & 1) << (2 * bit);
    return out;
}

uint64_t Position(uint32_t x, uint32_t y) { return Spread(x) << 1 | Spread(y); }

// Filler for what no texel of the image covers, easy to tell from image data.
uint8_t Filler(size_t i) { return uint8_t(0xA5 ^ (i * 7)); }

// The positions the twiddled order spans for a width x height image.
size_t TwiddledPositions(int width, int height) {
    return size_t(Position(uint32_t(width - 1), uint32_t(height - 1))) + 1;
}

Bytes TwiddledData(const SampleTexture& s) {
    if (s.width == 0 || s.height == 0) return {};
    const size_t positions = TwiddledPositions(s.width, s.height);
    const int pf = s.pixelFormat;
    Bytes out(pf == SampleIndex4   ? positions / 2 + (positions & 1)
              : pf == SampleIndex8 ? positions
                                   : 2 * positions);
    for (size_t i = 0; i < out.size(); ++i) out[i] = Filler(i);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const size_t p = size_t(Position(uint32_t(x), uint32_t(y)));
            const uint16_t v = s.texels[size_t(y) * size_t(s.width) + size_t(x)];
            if (pf == SampleIndex4) {
                uint8_t& b = out[p >> 1];
                b = (p & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
            } else if (pf == SampleIndex8) {
                out[p] = uint8_t(v);
            } else {
                PutLe16At(&out, 2 * p, v);
            }
        }
    return out;
}

// One code a 2 by 2 block, in twiddled order: a byte each, or a half byte
// each in the small layout (the low half first).
Bytes VqIndex(const SampleTexture& s, bool small) {
    const int bw = s.width / 2, bh = s.height / 2;
    if (bw == 0 || bh == 0) return {};
    const size_t positions = TwiddledPositions(bw, bh);
    Bytes index(small ? (positions + 1) / 2 : positions);
    for (size_t i = 0; i < index.size(); ++i) index[i] = small ? 0 : Filler(i);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const size_t q = size_t(Position(uint32_t(bx), uint32_t(by)));
            const uint8_t c = s.codes[size_t(by) * size_t(bw) + size_t(bx)];
            if (!small) index[q] = c;
            else if (q & 1) index[q >> 1] = uint8_t((index[q >> 1] & 0x0F) | (c << 4));
            else index[q >> 1] = uint8_t((index[q >> 1] & 0xF0) | (c & 0x0F));
        }
    return index;
}

// Every texel of the image, one square twiddled block after another.
Bytes RectangleData(const SampleTexture& s) {
    const uint32_t w = uint32_t(s.width), h = uint32_t(s.height);
    const uint32_t side = w < h ? w : h;
    Bytes out(2 * size_t(w) * size_t(h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint64_t block = w > h ? x / side : y / side;
            const size_t p = size_t(block * side * side + Position(x % side, y % side));
            PutLe16At(&out, 2 * p, s.texels[size_t(y) * w + x]);
        }
    return out;
}

Bytes LinearData(const SampleTexture& s) {
    Bytes out;
    for (uint16_t t : s.texels) PutLe(&out, t, 2);
    return out;
}

// Elements of the levels below a square of side n: 1 x 1 up to n/2 x n/2.
uint64_t LevelsBelow(uint32_t n) {
    uint64_t sum = 1;
    for (uint32_t m = n / 2; m != 0; m /= 2) sum += uint64_t(m) * m;
    return sum;
}

// Bytes of the smaller levels stored ahead of the full image.
uint64_t MipChainBytes(int dataFormat, uint32_t width) {
    switch (dataFormat) {
    case SampleTwiddledMips16: return 2 * LevelsBelow(width);
    case SampleTwiddledMips4: return LevelsBelow(width) / 2;
    case SampleTwiddledMips8: return LevelsBelow(width);
    case SampleVqMips: return LevelsBelow(width / 2);
    case SampleSmallVqMips: return LevelsBelow(width / 2) / 2;
    default: return 0;
    }
}

bool IsVq(int dataFormat) { return dataFormat == SampleVq || dataFormat == SampleVqMips; }
bool IsSmallVq(int dataFormat) { return dataFormat == SampleSmallVq || dataFormat == SampleSmallVqMips; }

// The image's data, the mip chain inserted where the layout keeps it:
// between the codebook and the codes, or in front of the texels.
Bytes DataWithChain(const SampleTexture& s) {
    Bytes out, image;
    if (IsVq(s.dataFormat) || IsSmallVq(s.dataFormat)) {
        for (uint16_t t : s.codebook) PutLe(&out, t, 2);
        image = VqIndex(s, IsSmallVq(s.dataFormat));
    } else if (s.dataFormat == SampleLinear) {
        image = LinearData(s);
    } else if (s.dataFormat == SampleTwiddledRectangle) {
        image = RectangleData(s);
    } else {
        image = TwiddledData(s);
    }
    const uint64_t chain = MipChainBytes(s.dataFormat, uint32_t(s.width));
    for (uint64_t i = 0; i < chain; ++i) out.push_back(Filler(size_t(i)));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace

Bytes SampleTextureBytes(const SampleTexture& s) {
    Bytes out;
    if (s.gbix) {
        out = {'G', 'B', 'I', 'X'};
        PutLe(&out, s.gbixLength, 4);
        for (uint32_t i = 0; i < s.gbixLength; ++i) out.push_back(uint8_t(i));
    }
    const Bytes data = DataWithChain(s);
    out.insert(out.end(), {'P', 'V', 'R', 'T'});
    PutLe(&out, uint32_t(8 + data.size()), 4);  // the rest of the header, then the data
    out.insert(out.end(), {uint8_t(s.pixelFormat), uint8_t(s.dataFormat), 0, 0});
    PutLe(&out, uint32_t(s.width), 2);
    PutLe(&out, uint32_t(s.height), 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes SamplePvplPalette(int encoding, const std::vector<uint32_t>& entries) {
    const int entryBytes = encoding == 6 ? 4 : 2;
    Bytes out = {'P', 'V', 'P', 'L'};
    PutLe(&out, uint32_t(8 + entries.size() * size_t(entryBytes)), 4);
    out.push_back(uint8_t(encoding));
    out.insert(out.end(), 5, 0);
    PutLe(&out, uint32_t(entries.size()), 2);
    for (uint32_t word : entries) PutLe(&out, word, entryBytes);
    return out;
}
