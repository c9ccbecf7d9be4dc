// Writes the textures of the Wine end-to-end tests, through the project's
// own encoder:
//
//   kestrane-wine-textures DIR
//
// DIR/window.pvr and DIR/linear.pvr are for the viewer window: wider than
// the 112 pixels Wine keeps a window to, of odd width, with see-through
// texels in shapes that only match the right way round, and an opaque
// near-magenta block. DIR/table/ holds one small texture per layout and
// pixel format for comparing the Windows and Linux converters. DIR/eight/
// holds eight twiddled textures with see-through texels, each of its own
// size, for eight viewers started together.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/model/texture_writer.h"

namespace {

// A well-mixed 16-bit value per pixel, so that a wrong texel order, a
// wrong channel or a wrong row shows up in the bytes.
uint16_t Mix(int x, int y, int seed) {
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(seed) * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 13;
    return uint16_t(v);
}

// Twiddled and linear sources: mixed texels, some of them see-through (a
// high byte of 15 or less) so that the mask pass has work to do.
TextureSource Texels(int pixelFormat, int dataFormat, int width, int height, int seed) {
    TextureSource s;
    s.pixelFormat = pixelFormat;
    s.dataFormat = dataFormat;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t t = Mix(x, y, seed);
            if (pixelFormat == 5) t &= 0x0F;
            else if (pixelFormat == 6) t &= 0xFF;
            else if ((x + 2 * y) % 7 == 0) t &= 0x0FFF;
            s.texels.push_back(t);
        }
    return s;
}

TextureSource Codes(int pixelFormat, int dataFormat, int width, int height, int seed) {
    TextureSource s;
    s.pixelFormat = pixelFormat;
    s.dataFormat = dataFormat;
    s.width = width;
    s.height = height;
    const bool small = dataFormat == 16 || dataFormat == 17;
    const int codes = small ? 16 : 256;
    for (int i = 0; i < codes * 4; ++i) s.codebook.push_back(Mix(i, 0, seed));
    for (int by = 0; by < height / 2; ++by)
        for (int bx = 0; bx < width / 2; ++bx)
            s.codes.push_back(uint8_t(Mix(bx, by, seed + 1) % codes));
    return s;
}

// ARGB 1-5-5-5 with the opaque bit: red kept at 30 or less, so that no
// opaque texel has a high byte of 255 (which the mask pass also keys).
uint16_t Argb1555(int r, int g, int b) { return uint16_t(0x8000 | r << 10 | g << 5 | b); }

bool SeeThrough(int x, int y, int width, int height) {
    if (x >= 5 && x < 25 && y >= 3 && y < 13) return true;  // a block near the top left
    if (x == 60 + y / 2) return true;                      // a slanting line
    if (x == width - 1 && y == height - 1) return true;    // the bottom-right corner
    return x == 1 && y == height - 2;
}

TextureSource WindowTexture() {
    TextureSource s;
    s.pixelFormat = 0;
    s.dataFormat = 1;
    s.width = 121;
    s.height = 45;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint16_t t = Argb1555(x * 30 / 120, y * 31 / 44, (x + 3 * y) % 32);
            if (x >= 90 && x < 100 && y >= 30 && y < 40) t = Argb1555(30, 0, 31);  // near magenta
            if (SeeThrough(x, y, s.width, s.height)) t = uint16_t(t & 0x0FFF);
            s.texels.push_back(t);
        }
    return s;
}

bool Write(const std::string& path, const TextureSource& source) {
    const std::vector<uint8_t> bytes = EncodeTexture(source);
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "kestrane-wine-textures: cannot write %s\n", path.c_str());
    return ok;
}

struct TableEntry {
    const char* name;
    TextureSource source;
};

std::vector<TableEntry> Table() {
    TextureSource gbix = Texels(1, 1, 19, 11, 2);
    gbix.gbix = true;
    gbix.gbixLength = 4;
    TextureSource gbixEmpty = Texels(2, 9, 7, 5, 3);
    gbixEmpty.gbix = true;
    gbixEmpty.gbixLength = 0;
    return {
        {"twiddled-argb1555", Texels(0, 1, 37, 21, 1)},
        {"twiddled-rgb565-gbix", gbix},
        {"twiddled-argb4444-mips", Texels(2, 2, 32, 32, 4)},
        {"twiddled-alt5", Texels(1, 5, 16, 16, 5)},
        {"twiddled-alt7", Texels(0, 7, 9, 16, 6)},
        {"twiddled-index4", Texels(5, 1, 22, 14, 7)},
        {"twiddled-index4-mips", Texels(5, 6, 16, 16, 8)},
        {"twiddled-index8", Texels(6, 1, 13, 7, 9)},
        {"twiddled-index8-mips", Texels(6, 8, 16, 16, 10)},
        {"twiddled-yuv422", Texels(3, 1, 12, 9, 11)},
        {"twiddled-format7", Texels(7, 1, 11, 9, 19)},
        {"rectangle-rgb565", Texels(1, 13, 16, 4, 20)},
        {"linear-yuv422", Texels(3, 9, 10, 3, 21)},
        {"vq-rgb565", Codes(1, 3, 24, 16, 12)},
        {"vq-argb4444-mips", Codes(2, 4, 32, 32, 13)},
        {"smallvq-argb1555", Codes(0, 16, 20, 16, 14)},
        {"smallvq-rgb565-mips", Codes(1, 17, 16, 16, 15)},
        {"linear-rgb565", Texels(1, 9, 13, 7, 16)},
        {"linear-argb1555", Texels(0, 9, 5, 3, 17)},
        {"linear-argb4444-gbix0", gbixEmpty},
        {"unknown-layout", Texels(1, 10, 5, 3, 18)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kestrane-wine-textures DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir + "/window.pvr", WindowTexture());
    TextureSource linear = Texels(1, 9, 133, 70, 20);
    ok = Write(dir + "/linear.pvr", linear) && ok;
    for (const TableEntry& entry : Table())
        ok = Write(dir + "/table/" + entry.name + ".pvr", entry.source) && ok;
    for (int i = 0; i < 8; ++i)
        ok = Write(dir + "/eight/" + std::to_string(i) + ".pvr", Texels(0, 1, 113 + 6 * i, 20 + 5 * i, 30 + i)) && ok;
    return ok ? 0 : 1;
}
