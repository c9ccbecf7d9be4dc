// Writes the loaders' tests their textures: one of every layout the
// library decodes, NAME.pvr, beside NAME.rgba, the RGBA its texels give by
// the tests' model of the format (full range, the texel's own alpha, index
// textures as grey levels), and index.txt listing "NAME WIDTH HEIGHT". An
// index texture also gets its palette beside it, NAME.pvp, and the RGBA
// its texels give through that palette, NAME.palette.rgba.
//   kestrane-loader-fixtures DIR
#include <cstdio>
#include <string>
#include <vector>

#include "decode/format.h"
#include "tests/model/format_model.h"
#include "tests/model/palette_writer.h"
#include "tests/model/texture_writer.h"

namespace {

struct Case {
    const char* name;
    int pixelFormat, dataFormat, width, height;
    bool gbix;
};

// Every DataFormat with a decoder, each PixelFormat at least once, a
// rectangle where the layout allows one, and a GBIX block in front.
const Case kCases[] = {
    {"twiddled-1555", PixelArgb1555, DataTwiddled, 8, 8, false},
    {"twiddled-565-rect", PixelRgb565, DataTwiddled, 16, 4, false},
    {"twiddled-mips-4444", PixelArgb4444, DataTwiddledMips16, 16, 16, false},
    {"vq-565", PixelRgb565, DataVq, 16, 8, false},
    {"vq-mips-1555", PixelArgb1555, DataVqMips, 16, 16, true},
    {"alias5-4444", PixelArgb4444, DataTwiddledAlias5, 8, 8, false},
    {"index4-mips", PixelIndex4, DataTwiddledMips4, 16, 16, false},
    {"index8-alias7", PixelIndex8, DataTwiddledAlias7, 8, 8, false},
    {"index8-mips", PixelIndex8, DataTwiddledMips8, 8, 8, true},
    {"linear-565", PixelRgb565, DataLinear, 6, 3, false},
    {"linear-4444", PixelArgb4444, DataLinear, 5, 7, false},
    {"small-vq-4444", PixelArgb4444, DataSmallVq, 8, 8, false},
    {"small-vq-mips-565", PixelRgb565, DataSmallVqMips, 16, 16, false},
};

// An index texture's palette: 8-bit indices get 256 entries of 8-8-8-8,
// their alpha varying too; 4-bit ones 16 of 4-4-4-4. No two entries alike.
struct FixturePalette {
    int encoding;
    std::vector<uint32_t> entries;
};

FixturePalette PaletteFor(int pixelFormat) {
    FixturePalette p;
    if (pixelFormat == PixelIndex8) {
        p.encoding = 6;
        for (uint32_t i = 0; i < 256; ++i)
            p.entries.push_back((255 - (i & 3) * 40) << 24 | (255 - i) << 16 | (i * 7 & 255) << 8 | (i ^ 0x5A));
    } else {
        p.encoding = 2;
        for (uint32_t i = 0; i < 16; ++i) p.entries.push_back(0xF000 | (15 - i) << 8 | (i * 5 & 15) << 4 | i);
    }
    return p;
}

// The texel at (x, y) as RGBA; an index through `palette`, or as a grey
// level without one.
void PixelRgba(const TextureSource& source, int x, int y, const FixturePalette* palette,
               uint8_t* rgba) {
    const uint16_t t = SourceTexel(source, x, y);
    if (palette != nullptr) {
        model::ExpandWord(palette->entries[t], palette->encoding, rgba);
        return;
    }
    switch (source.pixelFormat) {
    case PixelIndex4:
        rgba[0] = rgba[1] = rgba[2] = uint8_t(t * 17), rgba[3] = 255;
        return;
    case PixelIndex8:
        rgba[0] = rgba[1] = rgba[2] = uint8_t(t), rgba[3] = 255;
        return;
    default:
        model::ExpandWord(t, source.pixelFormat, rgba);
    }
}

std::vector<uint8_t> ModelRgba(const TextureSource& source, const FixturePalette* palette) {
    std::vector<uint8_t> rgba(size_t(source.width) * size_t(source.height) * 4);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            PixelRgba(source, x, y, palette, &rgba[(size_t(y) * size_t(source.width) + size_t(x)) * 4]);
    return rgba;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool WriteCase(const std::string& dir, const Case& c, uint32_t seed, FILE* index) {
    TextureSource source;
    source.pixelFormat = c.pixelFormat, source.dataFormat = c.dataFormat;
    source.width = c.width, source.height = c.height, source.gbix = c.gbix;
    FillRandomImage(&source, seed);
    const std::vector<uint8_t> file = EncodeTexture(source);
    if (model::Plan(file.data(), file.size()).verdict != model::Converts) {
        std::fprintf(stderr, "%s: the model does not convert it\n", c.name);
        return false;
    }
    std::fprintf(index, "%s %d %d\n", c.name, c.width, c.height);
    const std::string stem = dir + "/" + c.name;
    if (!Write(stem + ".pvr", file) || !Write(stem + ".rgba", ModelRgba(source, nullptr))) return false;
    if (c.pixelFormat != PixelIndex4 && c.pixelFormat != PixelIndex8) return true;
    const FixturePalette palette = PaletteFor(c.pixelFormat);
    return Write(stem + ".pvp", EncodePvplPalette(palette.encoding, palette.entries)) &&
           Write(stem + ".palette.rgba", ModelRgba(source, &palette));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: kestrane-loader-fixtures DIR\n"), 2;
    const std::string dir = argv[1];
    FILE* index = std::fopen((dir + "/index.txt").c_str(), "w");
    if (!index) return std::perror(argv[1]), 1;
    bool ok = true;
    uint32_t seed = 1;
    for (const Case& c : kCases) ok = WriteCase(dir, c, seed++, index) && ok;
    return (std::fclose(index) == 0 && ok) ? 0 : 1;
}
