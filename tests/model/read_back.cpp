#include "tests/model/read_back.h"

#include <algorithm>

#include "tests/model/format_model.h"

namespace {

// Bounds-checked little-endian fields: a file the encoder cut short throws
// instead of reading past the vector.
uint32_t U16(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t(b.at(size_t(at)) | b.at(size_t(at + 1)) << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

bool IsVq(const model::Layout& l) { return l.kind == model::Vq || l.kind == model::SmallVq; }

// Bits of one stored element: a code of a vector-quantised layout, else a
// texel.
int ElementBits(const model::Layout& l, int pf) {
    if (IsVq(l)) return l.kind == model::SmallVq ? 4 : 8;
    return pf == PixelIndex4 ? 4 : pf == PixelIndex8 ? 8 : 16;
}

// Element n of a stream of bits-wide elements from `base`.
uint32_t Element(const std::vector<uint8_t>& b, uint64_t base, int bits, uint64_t n) {
    if (bits == 4) {
        const uint8_t v = b.at(size_t(base + n / 2));
        return (n & 1) ? uint32_t(v >> 4) : uint32_t(v & 0x0F);
    }
    if (bits == 8) return b.at(size_t(base + n));
    return U16(b, base + 2 * n);
}

bool HasMagic(const std::vector<uint8_t>& file, size_t at, const char* magic) {
    return file.size() >= at + 4 && std::equal(magic, magic + 4, file.begin() + long(at));
}

// The blocks in front of the data; the error, or "" when they are sound.
std::string ReadHeaders(const std::vector<uint8_t>& file, TextureReadBack* t) {
    size_t at = 0;
    if (file.size() >= 16 && HasMagic(file, 0, "GBIX")) {
        if (U32(file, 4) != 8 || U32(file, 12) != 0) return "GBIX block is not 8 bytes of index and zeros";
        t->gbix = true, t->globalIndex = U32(file, 8), at = 16;
    }
    t->headerAt = at;
    if (file.size() < at + 16 || !HasMagic(file, at, "PVRT")) return "no PVRT header";
    if (U32(file, at + 4) != file.size() - at - 8) return "PVRT length does not count the bytes after it";
    const model::Header h = model::ReadHeader(file.data() + at);
    t->pixelFormat = h.pixelFormat, t->dataFormat = h.dataFormat;
    t->width = int(h.width), t->height = int(h.height);
    return "";
}

// DataFormat 13: square blocks of side min(W, H) right after the header,
// one after another along the longer side, each in the twiddled order.
uint64_t RectangleElement(const TextureReadBack& t, int x, int y) {
    const int side = std::min(t.width, t.height);
    const uint64_t block = uint64_t(t.width > t.height ? x / side : y / side);
    return block * uint64_t(side) * uint64_t(side) + model::Position(uint32_t(x % side), uint32_t(y % side));
}

// The rectangle layout read as the linear one is: data right after the
// header, no chain, no codebook.
model::Layout LayoutRead(const TextureReadBack& t) {
    if (t.dataFormat != DataTwiddledRectangle) return model::LayoutOf(t.dataFormat, uint32_t(t.width));
    model::Layout l = model::LayoutOf(DataLinear, uint32_t(t.width));
    l.kind = model::Twiddled;
    return l;
}

uint32_t RawPixel(const std::vector<uint8_t>& file, const TextureReadBack& t, const model::Layout& l,
                  int x, int y) {
    const uint64_t data = t.headerAt + l.data;
    if (t.dataFormat == DataTwiddledRectangle) return Element(file, data, 16, RectangleElement(t, x, y));
    const int bits = ElementBits(l, t.pixelFormat);
    if (!IsVq(l)) {
        const uint64_t row = uint64_t(y) * uint64_t(t.width) + uint64_t(x);
        const bool twiddled = l.kind == model::Twiddled;
        return Element(file, data, bits, twiddled ? model::Position(uint32_t(x), uint32_t(y)) : row);
    }
    const uint32_t code = Element(file, data, bits, model::Position(uint32_t(x / 2), uint32_t(y / 2)));
    return U16(file, t.headerAt + l.codebook + 8 * uint64_t(code) + 2 * uint64_t((x & 1) * 2 + (y & 1)));
}

}  // namespace

PaletteReadBack ReadBackPalette(const std::vector<uint8_t>& b) {
    PaletteReadBack p;
    if (b.size() < 16 || !HasMagic(b, 0, "PVPL")) {
        p.error = "no PVPL block";
        return p;
    }
    p.encoding = b[8];
    const uint32_t count = U16(b, 14), size = p.encoding == 6 ? 4 : 2;
    if (p.encoding != 0 && p.encoding != 1 && p.encoding != 2 && p.encoding != 6) {
        p.error = "unknown encoding";
    } else if (U32(b, 4) != b.size() - 8 || b.size() != 16 + size_t(count) * size) {
        p.error = "length or count does not match the block";
    } else {
        for (int i = 9; i < 14; ++i)
            if (b[size_t(i)] != 0) p.error = "bytes 9 to 13 are not zero";
    }
    if (!p.error.empty()) return p;
    p.rgba.resize(4 * size_t(count));
    for (uint32_t e = 0; e < count; ++e)
        model::ExpandWord(size == 4 ? U32(b, 16 + 4 * e) : U16(b, 16 + 2 * e), p.encoding, &p.rgba[4 * e]);
    p.ok = true;
    return p;
}

TextureReadBack ReadBackTexture(const std::vector<uint8_t>& file, const PaletteReadBack* palette) {
    TextureReadBack t;
    t.error = ReadHeaders(file, &t);
    const model::Layout l = LayoutRead(t);
    if (t.error.empty() && l.kind == model::None) t.error = "unknown DataFormat";
    if (!t.error.empty()) return t;
    const size_t pixels = size_t(t.width) * size_t(t.height);
    // YUV texels stay raw: a pair's colours need both of its texels.
    const bool colours = (ElementBits(l, t.pixelFormat) == 16 || IsVq(l)) && t.pixelFormat != PixelYuv422;
    t.raw.resize(pixels);
    t.rgba.resize(4 * pixels);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const size_t i = size_t(y) * size_t(t.width) + size_t(x);
            t.raw[i] = RawPixel(file, t, l, x, y);
            if (colours) {
                model::ExpandWord(t.raw[i], t.pixelFormat, &t.rgba[4 * i]);
            } else if (palette && 4 * size_t(t.raw[i]) < palette->rgba.size()) {
                for (size_t c = 0; c < 4; ++c) t.rgba[4 * i + c] = palette->rgba[4 * t.raw[i] + c];
            }
        }
    t.ok = true;
    return t;
}

// Levels follow smallest first. A twiddled chain begins with one unused
// element, so its level of side n begins M(n) elements in; a
// vector-quantised one begins with the 1 x 1 level's code, and its level of
// side n (n / 2 blocks a side) begins M(n / 2) codes in.
std::vector<uint32_t> MipLevelRaw(const std::vector<uint8_t>& file, const TextureReadBack& t,
                                  int side) {
    const model::Layout l = model::LayoutOf(t.dataFormat, uint32_t(t.width));
    const bool vq = IsVq(l);
    const int bits = ElementBits(l, t.pixelFormat);
    const uint64_t base = t.headerAt + l.chain;
    const uint64_t first = vq ? (side == 1 ? 0 : model::Mips(uint32_t(side / 2))) : model::Mips(uint32_t(side));
    const int grid = vq ? std::max(side / 2, 1) : side;
    std::vector<uint32_t> out;
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
            out.push_back(Element(file, base, bits, first + model::Position(uint32_t(x), uint32_t(y))));
    return out;
}

void CodeTexel(const std::vector<uint8_t>& file, const TextureReadBack& t, uint32_t code, int k,
               uint8_t* rgba) {
    const model::Layout l = model::LayoutOf(t.dataFormat, uint32_t(t.width));
    model::ExpandWord(U16(file, t.headerAt + l.codebook + 8 * uint64_t(code) + 2 * uint64_t(k)),
                      t.pixelFormat, rgba);
}

TextureSource MipLevelSource(const std::vector<uint8_t>& file, const TextureReadBack& t, int side) {
    const model::Layout l = model::LayoutOf(t.dataFormat, uint32_t(t.width));
    TextureSource s;
    s.pixelFormat = t.pixelFormat, s.width = s.height = side;
    const std::vector<uint32_t> raw = MipLevelRaw(file, t, side);
    if (!IsVq(l)) {
        s.dataFormat = DataTwiddled;
        s.texels.assign(raw.begin(), raw.end());
        return s;
    }
    s.dataFormat = l.kind == model::SmallVq ? DataSmallVq : DataVq;
    for (uint64_t i = 0; i < model::CodebookBytes(l.kind) / 2; ++i)
        s.codebook.push_back(uint16_t(U16(file, t.headerAt + l.codebook + 2 * i)));
    s.codes.assign(raw.begin(), raw.end());
    return s;
}
