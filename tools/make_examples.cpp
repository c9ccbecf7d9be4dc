// Writes the sample textures under examples/: one per layout family, drawn
// procedurally, their texels chosen here (hand-made codebooks, indices
// that are the drawing's brightness) and laid out by tools/sample_texture.h.
//
//   kestrane-make-examples DIR
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sample_texture.h"

namespace {

// M_PI is not standard C++: strict modes (and mingw's headers) leave it out.
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;  // 0 to 1
};

// A colour wheel inside a ring, with a see-through hole and corners.
bool Drawing(int x, int y, int size, Rgb* c) {
    const double u = (x + 0.5) / size * 2 - 1, v = (y + 0.5) / size * 2 - 1;
    const double radius = std::sqrt(u * u + v * v);
    if (radius > 0.98 || radius < 0.28) return false;  // transparent
    const double angle = std::atan2(v, u) / (2 * kPi) + 0.5;
    const double h = angle * 6;
    const double f = h - std::floor(h);
    const int sector = int(h) % 6;
    const double q = 1 - f;
    const Rgb wheel[6] = {{1, f, 0}, {q, 1, 0}, {0, 1, f}, {0, q, 1}, {f, 0, 1}, {1, 0, q}};
    *c = wheel[sector];
    const double shade = radius > 0.86 ? 0.35 : 0.55 + 0.45 * (radius - 0.28) / 0.58;
    c->r *= shade, c->g *= shade, c->b *= shade;
    return true;
}

int Level(double v, int max) { return int(std::lround(v * max)); }

// Opaque texels keep their high byte within 16 to 254, transparent ones at
// 0: the viewer keys texels whose high byte is 15 or less, or 255.
uint16_t Texel(int pixelFormat, bool opaque, const Rgb& c) {
    if (!opaque) return 0;
    uint16_t t;
    if (pixelFormat == 0) {
        const int r = Level(c.r, 30);  // red 31 with bit 15 would make 0xFF
        t = uint16_t(0x8000 | r << 10 | Level(c.g, 31) << 5 | Level(c.b, 31));
    } else if (pixelFormat == 1) {
        t = uint16_t(Level(c.r, 31) << 11 | Level(c.g, 63) << 5 | Level(c.b, 31));
        if ((t >> 8) < 16) t = uint16_t(t | 0x1000);  // dark: lift red a step
        if ((t >> 8) == 255) t = uint16_t(t & ~0x0100);
    } else {
        t = uint16_t(0xF000 | Level(c.r, 14) << 8 | Level(c.g, 15) << 4 | Level(c.b, 15));
    }
    return t;
}

SampleTexture Twiddled(int pixelFormat, int dataFormat, int size) {
    SampleTexture s;
    s.pixelFormat = pixelFormat;
    s.dataFormat = dataFormat;
    s.width = s.height = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb c{0, 0, 0};
            const bool opaque = Drawing(x, y, size, &c);
            if (pixelFormat == 5 || pixelFormat == 6) {
                const int levels = pixelFormat == 5 ? 15 : 255;
                s.texels.push_back(uint16_t(opaque ? Level((c.r + c.g + c.b) / 3, levels) : 0));
            } else {
                s.texels.push_back(Texel(pixelFormat, opaque, c));
            }
        }
    return s;
}

// Flat 2 by 2 codes on a colour grid: 8 reds, 8 greens, 4 blues (256), or
// 16 hand-picked colours for the small layout.
SampleTexture VectorQuantised(int dataFormat, int size, bool small) {
    SampleTexture s;
    s.pixelFormat = 1;
    s.dataFormat = dataFormat;
    s.width = s.height = size;
    const int codes = small ? 16 : 256;
    std::vector<Rgb> palette;
    for (int c = 0; c < codes; ++c) {
        const Rgb colour = small ? Rgb{(c & 3) / 3.0, ((c >> 2) & 3) / 3.0, c % 5 / 4.0}
                                 : Rgb{(c & 7) / 7.0, ((c >> 3) & 7) / 7.0, (c >> 6) / 3.0};
        palette.push_back(colour);
        // Each code's right column is a shade darker, so blocks show.
        const Rgb dark{colour.r * 0.8, colour.g * 0.8, colour.b * 0.8};
        const uint16_t a = Texel(1, true, colour), b = Texel(1, true, dark);
        s.codebook.insert(s.codebook.end(), {a, a, b, b});
    }
    for (int by = 0; by < size / 2; ++by)
        for (int bx = 0; bx < size / 2; ++bx) {
            Rgb c{0.1, 0.1, 0.1};
            Drawing(bx * 2, by * 2, size, &c);
            int best = 0;
            double bestDistance = 1e9;
            for (int i = 0; i < codes; ++i) {
                const Rgb& p = palette[size_t(i)];
                const double d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) +
                                 (p.b - c.b) * (p.b - c.b);
                if (d < bestDistance) bestDistance = d, best = i;
            }
            s.codes.push_back(uint8_t(best));
        }
    return s;
}

// An odd width, so the rows need padding.
SampleTexture Linear(int width, int height) {
    SampleTexture s;
    s.pixelFormat = 1;
    s.dataFormat = 9;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c{0.15, 0.15, 0.2};
            Drawing(x * 128 / width, y * 128 / height, 128, &c);
            s.texels.push_back(Texel(1, true, c));
        }
    return s;
}

// YUV 4:2:2 of the drawing, a pair of pixels sharing the mean of their
// chroma: Y in 16 to 254 where opaque, 0 (keyed, as any twiddled texel with
// a high byte of 15 or less) where transparent.
SampleTexture Yuv(int size) {
    SampleTexture s;
    s.pixelFormat = SampleYuv422;
    s.dataFormat = SampleTwiddled;
    s.width = s.height = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; x += 2) {
            Rgb c[2] = {};
            const bool opaque[2] = {Drawing(x, y, size, &c[0]), Drawing(x + 1, y, size, &c[1])};
            double luma[2], u = 0, v = 0;
            for (int k = 0; k < 2; ++k) {
                luma[k] = 0.299 * c[k].r + 0.587 * c[k].g + 0.114 * c[k].b;
                u += (c[k].b - luma[k]) / 1.71875 / 2, v += (c[k].r - luma[k]) / 1.375 / 2;
            }
            const auto chroma = [](double d) {
                const long level = std::lround(128 + 255 * d);
                return uint16_t(level < 0 ? 0 : level > 255 ? 255 : level);
            };
            for (int k = 0; k < 2; ++k) {
                const uint16_t level = opaque[k] ? uint16_t(16 + Level(luma[k], 238)) : 0;
                s.texels.push_back(uint16_t(level << 8 | chroma(k == 0 ? u : v)));
            }
        }
    return s;
}

// Two drawings side by side in one rectangular twiddled texture: each is
// one square block of the layout.
SampleTexture Rectangle(int height) {
    SampleTexture s;
    s.pixelFormat = SampleRgb565;
    s.dataFormat = SampleTwiddledRectangle;
    s.width = 2 * height;
    s.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < s.width; ++x) {
            Rgb c{0, 0, 0};
            const bool opaque = Drawing(x % height, y, height, &c);
            s.texels.push_back(Texel(1, opaque, c));
        }
    return s;
}

// A heat ramp for the index samples, whose indices are the drawing's
// brightness: black through red and yellow to white, entry 0 (the hole and
// the corners) see-through. 8-8-8-8 words, A << 24 | R << 16 | G << 8 | B.
std::vector<uint32_t> HeatRamp(int entries) {
    std::vector<uint32_t> words{0};
    for (int i = 1; i < entries; ++i) {
        const double t = double(i) / (entries - 1) * 3;
        const Rgb c{t < 1 ? t : 1, t < 1 ? 0 : t < 2 ? t - 1 : 1, t < 2 ? 0 : t - 2};
        words.push_back(uint32_t(0xFF) << 24 | uint32_t(Level(c.r, 255)) << 16 |
                        uint32_t(Level(c.g, 255)) << 8 | uint32_t(Level(c.b, 255)));
    }
    return words;
}

// The same ramp as 4-4-4-4 entries.
std::vector<uint32_t> HeatRamp4444(int entries) {
    std::vector<uint32_t> words;
    for (uint32_t w : HeatRamp(entries)) {
        const auto nibble = [w](int shift) { return ((w >> shift & 255) * 15 + 127) / 255; };
        words.push_back(nibble(24) << 12 | nibble(16) << 8 | nibble(8) << 4 | nibble(0));
    }
    return words;
}

bool WriteBytes(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) return false;
    if (!ok) std::fprintf(stderr, "kestrane-make-examples: cannot write %s\n", path.c_str());
    return ok;
}

bool Write(const std::string& dir, const char* name, const SampleTexture& source) {
    return WriteBytes(dir, name, SampleTextureBytes(source));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kestrane-make-examples DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    SampleTexture withGbix = Twiddled(2, 1, 128);
    withGbix.gbix = true;
    withGbix.gbixLength = 8;
    bool ok = Write(dir, "twiddled-argb4444.pvr", withGbix);
    ok = Write(dir, "twiddled-argb1555.pvr", Twiddled(0, 1, 128)) && ok;
    ok = Write(dir, "twiddled-rgb565-mips.pvr", Twiddled(1, 2, 128)) && ok;
    ok = Write(dir, "index8-mips.pvr", Twiddled(6, 8, 128)) && ok;
    ok = Write(dir, "index4-mips.pvr", Twiddled(5, 6, 128)) && ok;
    // Palettes beside the index samples, which kestrane-convert's PNG output
    // finds by name.
    ok = WriteBytes(dir, "index8-mips.pvp", SamplePvplPalette(6, HeatRamp(256))) && ok;
    ok = WriteBytes(dir, "index4-mips.pvp", SamplePvplPalette(2, HeatRamp4444(16))) && ok;
    ok = Write(dir, "vq.pvr", VectorQuantised(3, 128, false)) && ok;
    ok = Write(dir, "vq-mips.pvr", VectorQuantised(4, 128, false)) && ok;
    ok = Write(dir, "small-vq.pvr", VectorQuantised(16, 128, true)) && ok;
    ok = Write(dir, "small-vq-mips.pvr", VectorQuantised(17, 128, true)) && ok;
    ok = Write(dir, "linear-rgb565.pvr", Linear(125, 96)) && ok;
    ok = Write(dir, "twiddled-yuv422.pvr", Yuv(128)) && ok;
    ok = Write(dir, "rectangle-rgb565.pvr", Rectangle(128)) && ok;
    return ok ? 0 : 1;
}
