#include "tests/model/read_back.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

uint32_t U16(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t(b.at(size_t(at)) | b.at(size_t(at + 1)) << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Bit k of x to bit 2k + 1, bit k of y to bit 2k.
uint64_t Interleave(uint32_t x, uint32_t y) {
    uint64_t out = 0;
    for (int k = 0; k < 16; ++k) out |= uint64_t((x >> k) & 1) << (2 * k + 1) | uint64_t((y >> k) & 1) << (2 * k);
    return out;
}

// Elements in the mip levels of sides n / 2 down to 1, plus one; n a power of two.
uint64_t ChainLength(int n) { return (uint64_t(n) * uint64_t(n) + 2) / 3; }

uint32_t Nibble(const std::vector<uint8_t>& b, uint64_t base, uint64_t n) {
    const uint8_t v = b.at(size_t(base + n / 2));
    return (n & 1) ? uint32_t(v >> 4) : uint32_t(v & 0x0F);
}

// Where a DataFormat keeps the full image, the codebook and (for the
// vector-quantised layouts) the chain of index levels.
struct Places {
    uint64_t data = 0, codebook = 0, chain = 0;
    int bits = 16;          // of one stored element
    bool vq = false, small = false, twiddled = true;
};

bool PlacesOf(int df, int pf, int w, Places* p) {
    p->bits = pf == 5 ? 4 : pf == 6 ? 8 : 16;
    switch (df) {
    case 1: p->data = 16; break;
    case 2: p->data = 16 + 2 * ChainLength(w); break;
    case 6: p->data = 16 + ChainLength(w) / 2; break;
    case 8: p->data = 16 + ChainLength(w); break;
    case 9: p->data = 16, p->twiddled = false; break;
    case 3: case 4: case 16: case 17:
        p->vq = true, p->small = df >= 16, p->bits = p->small ? 4 : 8, p->codebook = 16;
        p->chain = p->small ? 144 : 2064;
        p->data = p->chain + ((df == 4) ? ChainLength(w / 2) : (df == 17) ? ChainLength(w / 2) / 2 : 0);
        break;
    default: return false;
    }
    return true;
}

// Element n of a stream of bits-wide elements from `base`.
uint32_t Element(const std::vector<uint8_t>& b, uint64_t base, int bits, uint64_t n) {
    if (bits == 4) return Nibble(b, base, n);
    if (bits == 8) return b.at(size_t(base + n));
    return U16(b, base + 2 * n);
}

void PutPixel(std::vector<uint8_t>& out, size_t i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    out[4 * i] = r, out[4 * i + 1] = g, out[4 * i + 2] = b, out[4 * i + 3] = a;
}

}  // namespace

std::vector<uint8_t> GradientPicture(int w, int h) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / std::max(w - 1, 1), v = double(y) / std::max(h - 1, 1);
            PutPixel(out, size_t(y) * size_t(w) + size_t(x), uint8_t(255 * u + 0.5),
                     uint8_t(255 * v + 0.5), uint8_t(255 * (1 - u) * (0.3 + 0.7 * v) + 0.5), 255);
        }
    return out;
}

std::vector<uint8_t> SpritePicture(int w, int h) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, radius = 0.38 * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy) / radius;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (d <= 1.0) {
                const double light = 1.0 - 0.6 * d * d;
                PutPixel(out, i, uint8_t(230 * light), uint8_t(170 * light + 40 * (x % 7 == 0)),
                         uint8_t(60 + 120 * (1 - light)), 255);
            } else if (d <= 1.25) {
                PutPixel(out, i, 40, 90, 220, 128);
            } else {
                PutPixel(out, i, 255, 0, 255, 0);
            }
        }
    return out;
}

std::vector<uint8_t> NoisePicture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < out.size(); ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        out[i] = (i % 4 == 3) ? 255 : uint8_t(s >> 24);
    }
    return out;
}

void ExpandWord(uint32_t t, int encoding, uint8_t* rgba) {
    const auto five = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    const auto six = [](uint32_t v) { return uint8_t((v << 2) | (v >> 4)); };
    const auto four = [](uint32_t v) { return uint8_t(v * 17); };
    switch (encoding) {
    case 0:
        rgba[0] = five(t >> 10 & 31), rgba[1] = five(t >> 5 & 31), rgba[2] = five(t & 31);
        rgba[3] = (t & 0x8000) ? 255 : 0;
        break;
    case 1:
        rgba[0] = five(t >> 11 & 31), rgba[1] = six(t >> 5 & 63), rgba[2] = five(t & 31), rgba[3] = 255;
        break;
    case 2:
        rgba[0] = four(t >> 8 & 15), rgba[1] = four(t >> 4 & 15), rgba[2] = four(t & 15);
        rgba[3] = four(t >> 12 & 15);
        break;
    default:
        rgba[0] = uint8_t(t >> 16), rgba[1] = uint8_t(t >> 8), rgba[2] = uint8_t(t), rgba[3] = uint8_t(t >> 24);
    }
}

PaletteReadBack ReadBackPalette(const std::vector<uint8_t>& b) {
    PaletteReadBack p;
    if (b.size() < 16 || b[0] != 'P' || b[1] != 'V' || b[2] != 'P' || b[3] != 'L') {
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
        ExpandWord(size == 4 ? U32(b, 16 + 4 * e) : U16(b, 16 + 2 * e), p.encoding, &p.rgba[4 * e]);
    p.ok = true;
    return p;
}

namespace {

// The blocks in front of the data; the error, or "" when they are sound.
std::string ReadHeaders(const std::vector<uint8_t>& file, TextureReadBack* t) {
    size_t at = 0;
    if (file.size() >= 16 && file[0] == 'G' && file[1] == 'B' && file[2] == 'I' && file[3] == 'X') {
        if (U32(file, 4) != 8 || U32(file, 12) != 0) return "GBIX block is not 8 bytes of index and zeros";
        t->gbix = true, t->globalIndex = U32(file, 8), at = 16;
    }
    t->headerAt = at;
    if (file.size() < at + 16 || file[at] != 'P' || file[at + 1] != 'V' || file[at + 2] != 'R' ||
        file[at + 3] != 'T')
        return "no PVRT header";
    if (U32(file, at + 4) != file.size() - at - 8) return "PVRT length does not count the bytes after it";
    t->pixelFormat = file[at + 8], t->dataFormat = file[at + 9];
    t->width = int(U16(file, at + 12)), t->height = int(U16(file, at + 14));
    return "";
}

uint32_t RawPixel(const std::vector<uint8_t>& file, const TextureReadBack& t, const Places& p, int x, int y) {
    const uint64_t data = t.headerAt + p.data;
    if (!p.vq) {
        const uint64_t row = uint64_t(y) * uint64_t(t.width) + uint64_t(x);
        return Element(file, data, p.bits, p.twiddled ? Interleave(uint32_t(x), uint32_t(y)) : row);
    }
    const uint32_t code = Element(file, data, p.bits, Interleave(uint32_t(x / 2), uint32_t(y / 2)));
    return U16(file, t.headerAt + p.codebook + 8 * uint64_t(code) + 2 * uint64_t((x & 1) * 2 + (y & 1)));
}

}  // namespace

TextureReadBack ReadBackTexture(const std::vector<uint8_t>& file, const PaletteReadBack* palette) {
    TextureReadBack t;
    Places p;
    t.error = ReadHeaders(file, &t);
    if (t.error.empty() && !PlacesOf(t.dataFormat, t.pixelFormat, t.width, &p)) t.error = "unknown DataFormat";
    if (!t.error.empty()) return t;
    const size_t pixels = size_t(t.width) * size_t(t.height);
    t.raw.resize(pixels);
    t.rgba.resize(4 * pixels);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const size_t i = size_t(y) * size_t(t.width) + size_t(x);
            t.raw[i] = RawPixel(file, t, p, x, y);
            if (p.bits == 16 || p.vq) {
                ExpandWord(t.raw[i], t.pixelFormat, &t.rgba[4 * i]);
            } else if (palette && 4 * size_t(t.raw[i]) < palette->rgba.size()) {
                for (size_t c = 0; c < 4; ++c) t.rgba[4 * i + c] = palette->rgba[4 * t.raw[i] + c];
            }
        }
    t.ok = true;
    return t;
}

// Twiddled chains begin with one unused element; vector-quantised ones with
// the 1 x 1 level's code.
std::vector<uint32_t> MipLevelRaw(const std::vector<uint8_t>& file, const TextureReadBack& t,
                                  int side) {
    Places p;
    PlacesOf(t.dataFormat, t.pixelFormat, t.width, &p);
    const uint64_t base = t.headerAt + (p.vq ? p.chain : 16);
    const uint64_t first = p.vq ? (side == 1 ? 0 : ChainLength(side / 2)) : ChainLength(side);
    const int grid = p.vq ? std::max(side / 2, 1) : side;
    std::vector<uint32_t> out;
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
            out.push_back(Element(file, base, p.bits, first + Interleave(uint32_t(x), uint32_t(y))));
    return out;
}

void CodeTexel(const std::vector<uint8_t>& file, const TextureReadBack& t, uint32_t code, int k,
               uint8_t* rgba) {
    ExpandWord(U16(file, t.headerAt + 16 + 8 * uint64_t(code) + 2 * uint64_t(k)), t.pixelFormat, rgba);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3 && !withAlpha) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0 || n == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

namespace {

uint32_t RandomWord(std::mt19937& random, int encoding) {
    return encoding == 6 ? uint32_t(random()) : uint32_t(random() & 0xFFFF);
}

}  // namespace

std::vector<uint8_t> ExpandWords(const std::vector<uint32_t>& words, int encoding) {
    std::vector<uint8_t> out(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) ExpandWord(words[i], encoding, &out[4 * i]);
    return out;
}

std::vector<uint8_t> RandomWordsPicture(int w, int h, int encoding, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(size_t(w) * size_t(h));
    for (uint32_t& word : words) word = RandomWord(random, encoding);
    return ExpandWords(words, encoding);
}

std::vector<uint8_t> PooledBlocksPicture(int w, int h, int encoding, int pool, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> blocks(4 * size_t(pool)), words(size_t(w) * size_t(h));
    for (uint32_t& word : blocks) word = RandomWord(random, encoding);
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx) {
            const size_t b = random() % size_t(pool);
            for (int k = 0; k < 4; ++k)
                words[size_t(2 * by + k % 2) * size_t(w) + size_t(2 * bx + k / 2)] =
                    blocks[4 * b + size_t(k)];
        }
    return ExpandWords(words, encoding);
}

std::vector<uint8_t> PooledColoursPicture(int w, int h, int encoding, int pool, bool opaque,
                                          uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> colours(static_cast<size_t>(pool)), words(size_t(w) * size_t(h));
    const uint32_t alpha = encoding == 0   ? 0x8000u
                           : encoding == 2 ? 0xF000u
                           : encoding == 6 ? 0xFF000000u
                                           : 0;
    for (uint32_t& c : colours) c = RandomWord(random, encoding) | (opaque ? alpha : 0);
    if (!opaque) colours[0] &= ~alpha;
    for (uint32_t& word : words) word = colours[random() % size_t(pool)];
    return ExpandWords(words, encoding);
}
