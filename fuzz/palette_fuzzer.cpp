// libFuzzer target: the palette file readers ("PVPL", JASC, GIMP) and the
// mapping of indices through a bank of what they read.
//
// Beyond the sanitizers' "no read or write outside a buffer", a palette
// that is read must hold 1 to kPaletteMaxEntries colours (text palettes all
// opaque), a refused one nothing, with a one-line reason; and the mapping
// must count exactly the indices that fall past the palette's end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decode/palette.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckMapping(const uint8_t* data, size_t size, const Palette& palette) {
    const uint32_t bank = size > 0 ? data[0] : 0;
    for (int bits : {4, 8}) {
        IndexColours colours;
        BuildIndexColours(&colours, bits, bank, &palette);
        const size_t count = size < 512 ? size : 512;
        Rgba out[512];
        const uint64_t missing = MapIndices(colours, data, count, out);
        uint64_t expect = 0;
        const uint64_t perBank = bits == 4 ? 16 : 256;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t entry = bank * perBank + (data[i] & (perBank - 1));
            const bool past = entry >= palette.entries.size();
            expect += past;
            if (past) Require(out[i].r == 0 && out[i].g == 0 && out[i].b == 0 && out[i].a == 0);
        }
        Require(missing == expect);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Palette palette;
    const PaletteStatus status = ReadPalette(data, size, &palette);
    const std::string text = PaletteStatusText(status);
    Require(!text.empty() && text.find('\n') == std::string::npos);
    if (status.error != PaletteOk) {
        Require(palette.kind == PaletteNone && palette.entries.empty());
        return 0;
    }
    Require(palette.kind != PaletteNone);
    Require(!palette.entries.empty() && palette.entries.size() <= kPaletteMaxEntries);
    if (palette.kind != PalettePvpl)
        for (const Rgba& c : palette.entries) Require(c.a == 255);
    CheckMapping(data, size, palette);
    return 0;
}
