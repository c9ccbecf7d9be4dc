// Writes the seed corpus of the palette and image fuzzers, with the
// project's own writers: palettes of every kind and encoding, and PNG files
// of every kind EncodePng writes (indexed at 1 to 8 bits, RGB, RGBA), plus a
// few cut ones named "bad-*", and TGA files of every kind the TGA reader
// takes. The image fuzzer's bitmaps come from the real converter
// (fuzz/run.sh).
//
//   kestrane-make-format-seeds palettes|images|tgas DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/png.h"
#include "tests/model/palette_writer.h"
#include "tests/model/png_files.h"
#include "tests/model/tga_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes Cut(const Bytes& b, size_t keep) { return Bytes(b.begin(), b.begin() + long(keep < b.size() ? keep : b.size())); }

std::vector<Rgba> Colours(int count) {
    std::vector<Rgba> c;
    for (int i = 0; i < count; ++i) c.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * i), 255});
    return c;
}

int WritePalettes(const std::string& dir) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (int encoding : {0, 1, 2, 6})
        for (int count : {1, 16, 256}) {
            std::vector<uint32_t> words;
            for (int i = 0; i < count; ++i) words.push_back(uint32_t(i) * 0x9E3779B9u);
            files.push_back({"pvpl-" + std::to_string(encoding) + "-" + std::to_string(count),
                             EncodePvplPalette(encoding, words)});
        }
    for (int count : {1, 16, 256}) {
        files.push_back({"jasc-" + std::to_string(count), EncodeJascPalette(Colours(count))});
        files.push_back({"gimp-" + std::to_string(count), EncodeGimpPalette(Colours(count), "Seed")});
    }
    const Bytes jasc = EncodeJascPalette(Colours(16));
    files.push_back({"bad-jasc-cut", Cut(jasc, jasc.size() / 2)});
    files.push_back({"bad-pvpl-cut", Cut(EncodePvplPalette(1, {1, 2, 3}), 19)});
    for (const auto& file : files)
        if (!Write(dir + "/" + file.first + ".pal", file.second)) return -1;
    return int(files.size());
}

Bytes Image(int w, int h, int colours, bool opaque) {
    Bytes rgba;
    for (int i = 0; i < w * h; ++i) {
        const int k = colours > 0 ? i % colours : i;
        rgba.insert(rgba.end(), {uint8_t(k * 31), uint8_t(k * 7 + i / w), uint8_t(k ^ 0x5A),
                                 uint8_t(opaque ? 255 : k * 13)});
    }
    return rgba;
}

// Kinds the project's writer never makes (grey, grey and alpha, 16-bit,
// interlaced, tRNS, palettes shorter than their depth), and chunk layouts
// a reader must judge: an empty IDAT first, CgBI, IDAT after the stream.
std::vector<std::pair<std::string, Bytes>> MadeKinds() {
    const struct { const char* name; PngKind kind; } kinds[] = {
        {"grey1-adam7", {9, 7, 1, 0, 1}},  {"grey2", {6, 3, 2, 0, 0}},
        {"grey16", {5, 4, 16, 0, 0}},      {"grey-alpha16-adam7", {9, 9, 16, 4, 1}},
        {"rgb16", {4, 3, 16, 2, 0}},       {"rgba16-adam7", {9, 6, 16, 6, 1}},
        {"palette4", {7, 5, 4, 3, 0}},     {"rgba8-adam7", {17, 9, 8, 6, 1}},
    };
    const PngBytes iend = PngChunk("IEND", {});
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& k : kinds) {
        // Palette indices within the 8 entries of PLTE.
        const uint32_t top = k.kind.colourType == 3 ? 7u : (1u << k.kind.depth) - 1;
        const auto sample = [top](uint32_t x, uint32_t y, int c) {
            return (x * 2654435761u + y * 40503u + uint32_t(c) * 977u) >> 9 & top;
        };
        const PngBytes ihdr = PngIhdr(k.kind.width, k.kind.height, uint8_t(k.kind.depth),
                                      uint8_t(k.kind.colourType), uint8_t(k.kind.interlace));
        const PngBytes idat = PngChunk("IDAT", PngZlib(PngRows(k.kind, sample)));
        const PngBytes extra = k.kind.colourType == 3 ? PngChunk("PLTE", PngBytes(24, 0x5A))
                               : k.kind.colourType == 0 ? PngChunk("tRNS", {0, 1})
                               : k.kind.colourType == 2 ? PngChunk("tRNS", {0, 1, 0, 2, 0, 3})
                                                        : PngChunk("tEXt", {'k', 0, 'v'});
        out.push_back({k.name, PngFile({ihdr, extra, PngChunk("IDAT", {}), idat, iend})});
        if (k.kind.colourType == 6 && k.kind.depth == 8)
            out.push_back({"cgbi", PngFile({ihdr, PngChunk("CgBI", {0x50, 0, 0x20, 6}), idat, iend})});
    }
    return out;
}

int WriteImages(const std::string& dir) {
    const struct { int w, h, colours; bool opaque; } kinds[] = {
        {5, 3, 2, true}, {7, 5, 4, false}, {9, 2, 16, true}, {17, 17, 200, false},
        {19, 15, 0, true}, {19, 15, 0, false}, {1, 1, 1, false}, {64, 3, 0, false},
    };
    int count = 0;
    for (const auto& k : kinds) {
        const Bytes rgba = Image(k.w, k.h, k.colours, k.opaque);
        uint8_t* png = nullptr;
        size_t size = 0;
        if (!EncodePng(rgba.data(), k.w, k.h, &png, &size)) return -1;
        const Bytes file(png, png + size);
        std::free(png);
        const std::string name = std::to_string(k.w) + "x" + std::to_string(k.h) + "-" +
                                 std::to_string(k.colours) + (k.opaque ? "-opaque" : "");
        if (!Write(dir + "/" + name + ".png", file)) return -1;
        if (count == 0 && !Write(dir + "/bad-" + name + "-cut.png", Cut(file, file.size() - 5))) return -1;
        count += count == 0 ? 2 : 1;
    }
    for (const auto& [name, file] : MadeKinds()) {
        if (!Write(dir + "/" + name + ".png", file)) return -1;
        ++count;
    }
    return count;
}

// Each variant once, small: plain and run-length, 24 and 32 bits and grey,
// rows either way, packets within rows or across them, an ID field and a
// colour map to skip.
int WriteTgas(const std::string& dir) {
    int count = 0;
    for (int variant = 0; variant < 16; ++variant) {
        TgaKind k;
        k.bits = variant % 2 ? 32 : 24;
        k.runLength = variant & 2, k.topDown = variant & 4, k.packetsCrossRows = variant & 8;
        k.rightToLeft = variant == 7, k.idLength = variant == 3 ? 4 : 0, k.mapEntries = variant == 5 ? 2 : 0;
        if (variant == 14) k.grey = true, k.bits = 8;
        const int w = 3 + variant % 5, h = 2 + variant % 3;
        const Bytes file = TgaFile(Image(w, h, variant % 3 ? 0 : 3, variant % 2 == 0), w, h, k);
        if (!Write(dir + "/" + std::to_string(variant) + ".tga", file)) return -1;
        if (variant == 2 && !Write(dir + "/bad-cut.tga", Cut(file, file.size() - 3))) return -1;
        count += variant == 2 ? 2 : 1;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const bool palettes = argc == 3 && std::strcmp(argv[1], "palettes") == 0;
    const bool images = argc == 3 && std::strcmp(argv[1], "images") == 0;
    const bool tgas = argc == 3 && std::strcmp(argv[1], "tgas") == 0;
    if (!palettes && !images && !tgas) {
        std::fputs("usage: kestrane-make-format-seeds palettes|images|tgas DIR\n", stderr);
        return 2;
    }
    const int count = palettes ? WritePalettes(argv[2]) : images ? WriteImages(argv[2]) : WriteTgas(argv[2]);
    if (count < 0) {
        std::fprintf(stderr, "kestrane-make-format-seeds: cannot write into %s\n", argv[2]);
        return 1;
    }
    std::printf("%d %s in %s\n", count, argv[1], argv[2]);
    return 0;
}
