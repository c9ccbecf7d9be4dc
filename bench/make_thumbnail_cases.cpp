// Writes the textures the thumbnail bounds are measured on (bench/thumbnail_bounds.sh)
// as DIR/NAME.pvr, with a palette DIR/NAME.pvp beside the index ones:
//   sparse       an 8 x 8 index texture and its palette, each followed by a
//                hole up to 2 GiB - 1 bytes (the largest file a texture may be)
//   sparse-text  the same with a JASC palette, which its 4 MiB bound refuses
//   linear8192   linear 5-6-5, 8192 x 8192 (128 MiB of texels)
//   vq2048, vq2048-mips  vector-quantised 2048 x 2048, without and with a mip chain
//   smallvq2048, smallvq2048-mips  the same with 16 codes
//   linear2048   linear 5-6-5, 2048 x 2048
//   twiddled1024, index8-1024  twiddled 4-4-4-4 and 8-bit indices at their largest, without mips
//   wide         linear 5-6-5, 40000 x 8: a side past 32767 that converts
// Texels are pseudo-random, the same on every run.
#include <cstdio>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "tests/model/palette_writer.h"
#include "tests/model/texture_writer.h"

namespace {

const long long kSparseFileBytes = 0x7FFFFFFFLL;

uint32_t g_state = 12345;
uint32_t Next() {
    g_state = g_state * 1103515245u + 12345u;
    return g_state >> 8;
}

TextureSource Source(int pixelFormat, int dataFormat, int width, int height) {
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = dataFormat, s.width = width, s.height = height;
    if (IsVqFormat(dataFormat) || IsSmallVqFormat(dataFormat)) {
        const uint32_t codes = IsVqFormat(dataFormat) ? 256 : 16;
        s.codebook.resize(4 * codes);
        for (uint16_t& t : s.codebook) t = uint16_t(Next());
        s.codes.resize(size_t(width / 2) * size_t(height / 2));
        for (uint8_t& c : s.codes) c = uint8_t(Next() % codes);
        return s;
    }
    s.texels.resize(size_t(width) * size_t(height));
    const uint32_t mask = pixelFormat == PixelIndex8 ? 255 : 0xFFFF;
    for (uint16_t& t : s.texels) t = uint16_t(Next() & mask);
    return s;
}

// Writes `bytes`, then, when `sparseTo` is past them, a hole up to that length.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes, long long sparseTo = 0) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (ok && sparseTo > (long long)bytes.size())
        ok = std::fseek(f, long(sparseTo - 1), SEEK_SET) == 0 && std::fputc(0, f) == 0;
    return std::fclose(f) == 0 && ok;
}

std::vector<uint32_t> Entries(int count) {
    std::vector<uint32_t> entries(size_t(count), 0);
    for (uint32_t& e : entries) e = Next() | 0xFF000000u;
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kestrane-bench-thumbnail-cases DIR\n", stderr);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const std::vector<uint8_t> index = EncodeTexture(Source(PixelIndex8, DataTwiddled, 8, 8));
    std::vector<Rgba> colours(256);
    for (Rgba& c : colours) c = {uint8_t(Next()), uint8_t(Next()), uint8_t(Next()), 255};
    bool ok = Write(dir + "sparse.pvr", index, kSparseFileBytes) &&
              Write(dir + "sparse.pvp", EncodePvplPalette(6, Entries(256)), kSparseFileBytes) &&
              Write(dir + "sparse-text.pvr", index, kSparseFileBytes) &&
              Write(dir + "sparse-text.pvp", EncodeJascPalette(colours), kSparseFileBytes);
    ok = ok && Write(dir + "linear8192.pvr", EncodeTexture(Source(PixelRgb565, DataLinear, 8192, 8192)));
    ok = ok && Write(dir + "vq2048.pvr", EncodeTexture(Source(PixelRgb565, DataVq, 2048, 2048)));
    ok = ok && Write(dir + "vq2048-mips.pvr", EncodeTexture(Source(PixelRgb565, DataVqMips, 2048, 2048)));
    ok = ok && Write(dir + "smallvq2048.pvr", EncodeTexture(Source(PixelRgb565, DataSmallVq, 2048, 2048)));
    ok = ok && Write(dir + "smallvq2048-mips.pvr", EncodeTexture(Source(PixelRgb565, DataSmallVqMips, 2048, 2048)));
    ok = ok && Write(dir + "linear2048.pvr", EncodeTexture(Source(PixelRgb565, DataLinear, 2048, 2048)));
    ok = ok && Write(dir + "twiddled1024.pvr", EncodeTexture(Source(PixelArgb4444, DataTwiddled, 1024, 1024)));
    ok = ok && Write(dir + "index8-1024.pvr", EncodeTexture(Source(PixelIndex8, DataTwiddled, 1024, 1024)));
    ok = ok && Write(dir + "wide.pvr", EncodeTexture(Source(PixelRgb565, DataLinear, 40000, 8)));
    return ok ? 0 : 1;
}
