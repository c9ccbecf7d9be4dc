// Writes the seed corpus for the fuzzers and the memory checks: small
// textures of every layout, with and without "GBIX", mip chains, palettes
// and codebooks, plus a few malformed files named "bad-*".
//
//   kestrane-make-seeds DIR
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/endian.h"
#include "decode/format.h"
#include "tests/model/texture_writer.h"

namespace {

// A fixed generator, so the corpus is the same on every machine.
uint32_t g_seed = 0x2545F491u;
// Xorshift step on the shared g_seed, which must never become 0: every shift and XOR of 0 gives 0
// again, so the sequence would stick there. Each draw moves the state for all later ones, so
// adding, removing or reordering a texture changes the random bytes of every file made after it.
uint32_t NextRandom() {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

// High bytes spread over the marker range (0 to 15), 255 and the rest, so
// the mask pass keys some texels and leaves others.
uint16_t RandomTexel(int pixelFormat) {
    // Indices keep only the bits their format has: 0 to 15 here, 0 to 255 for PixelIndex8.
    if (pixelFormat == PixelIndex4) return uint16_t(NextRandom() & 0x0F);
    if (pixelFormat == PixelIndex8) return uint16_t(NextRandom() & 0xFF);
    const uint32_t r = NextRandom();
    const uint32_t kind = r % 4;
    // A quarter of the draws get a high byte of 0 to 15, a quarter 255, and half 16 to 254. The
    // fields come from separate bits of r: 0x12345678 has kind 0, high byte 0x123456 % 16 = 6 and
    // low byte 0x34, giving 0x0634.
    const uint32_t high = kind == 0 ? (r >> 8) % 16 : kind == 1 ? 255 : 16 + (r >> 8) % 239;
    return uint16_t(high << 8 | (r >> 16 & 0xFF));
}

// Goes by the decoder in the format table rather than by the code itself, so data formats sharing
// a decoder are filled alike.
bool IsVq(int df) { return DataFormatRowOf(df).decoder == DecoderVq; }
bool IsSmallVq(int df) { return DataFormatRowOf(df).decoder == DecoderSmallVq; }

// Fills either codebook and codes or plain texels, never both, and leaves the GBIX fields at their
// defaults for the caller to set.
TextureSource Make(int pixelFormat, int dataFormat, int width, int height) {
    TextureSource s;
    s.pixelFormat = pixelFormat;
    s.dataFormat = dataFormat;
    s.width = width;
    s.height = height;
    if (IsVq(dataFormat) || IsSmallVq(dataFormat)) {
        const int codes = IsVq(dataFormat) ? 256 : 16;
        // Four texels a code: 1024 for the 256-code book, 64 for the 16-code one. PixelRgb565 is
        // passed whatever the texture's format, so entries are always full 16-bit values and never
        // masked as indices.
        for (int i = 0; i < 4 * codes; ++i) s.codebook.push_back(RandomTexel(PixelRgb565));
        // One code for each 2x2 block, 16 for 8x8. A side of 0 gives no codes but still a whole
        // codebook.
        for (int i = 0; i < (width / 2) * (height / 2); ++i)
            s.codes.push_back(uint8_t(NextRandom() % uint32_t(codes)));
    } else {
        for (int i = 0; i < width * height; ++i) s.texels.push_back(RandomTexel(pixelFormat));
    }
    return s;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close counts as failure because
    // buffered bytes may only reach the disk then. Empty input succeeds and leaves an empty file.
    return std::fclose(f) == 0 && ok;
}

struct Size {
    int w, h;
};

// Sizes within each decoder's limits: odd and non-square ones where the
// layout allows them, since those read past W x H twiddled positions.
std::vector<Size> SizesFor(int pixelFormat, int dataFormat) {
    const bool yuv = pixelFormat == PixelYuv422;  // even widths only
    if (dataFormat == DataTwiddledRectangle) {  // powers of two, wide and tall
        if (yuv) return {{2, 2}, {8, 2}, {2, 8}, {16, 4}, {8, 8}};
        return {{1, 1}, {2, 2}, {8, 2}, {2, 8}, {16, 4}, {1, 8}, {8, 8}};
    }
    if (IsVq(dataFormat)) return {{0, 0}, {2, 2}, {4, 8}, {8, 8}, {6, 2}};
    if (IsSmallVq(dataFormat)) return {{0, 4}, {2, 4}, {8, 8}, {4, 8}, {6, 4}};
    if (pixelFormat == PixelIndex4) return {{2, 2}, {4, 8}, {8, 4}, {8, 8}, {6, 2}};
    if (yuv) return {{2, 1}, {2, 2}, {6, 3}, {8, 4}, {8, 8}, {4, 7}};
    return {{1, 1}, {2, 2}, {5, 3}, {8, 4}, {8, 8}, {3, 7}};
}

// Indexed formats are paired only with layouts the twiddled decoder handles; WriteValid tries a
// few of the other pairings separately, as odd ones.
std::vector<int> PixelFormatsFor(int dataFormat) {
    if (DataFormatRowOf(dataFormat).decoder == DecoderTwiddled)
        return {PixelArgb1555, PixelRgb565, PixelArgb4444, PixelYuv422, PixelIndex4, PixelIndex8};
    return {PixelArgb1555, PixelRgb565, PixelArgb4444, PixelYuv422};
}

// Returns the number of files written, or -1 at the first failure, leaving the earlier files in
// place.
int WriteValid(const std::string& dir) {
    int count = 0;
    const int layouts[] = {DataTwiddled,       DataTwiddledMips16, DataVq,
                           DataVqMips,         DataTwiddledAlias5, DataTwiddledMips4,
                           DataTwiddledAlias7, DataTwiddledMips8,  DataLinear,
                           DataSmallVq,        DataSmallVqMips,    DataTwiddledRectangle};
    for (int df : layouts)
        for (int pf : PixelFormatsFor(df))
            for (const Size& size : SizesFor(pf, df)) {
                TextureSource s = Make(pf, df, size.w, size.h);
                const std::string name = "df" + std::to_string(df) + "-pf" + std::to_string(pf) +
                                         "-" + std::to_string(size.w) + "x" +
                                         std::to_string(size.h);
                if (!Write(dir + "/" + name + ".pvr", EncodeTexture(s))) return -1;
                ++count;
                // One GBIX variant a layout and format, its length varying.
                if (size.w == 8 && size.h == 8) {
                    // Every list in SizesFor holds 8x8 exactly once, which gives the one variant.
                    // It reuses s, so both files carry the same texels.
                    s.gbix = true;
                    // As count modulo 6 runs from 0 to 5 this gives 0, 5, 8, 1, 4 and 9, so
                    // lengths that are not multiples of four occur too.
                    s.gbixLength = uint32_t(count % 3) * 4 + uint32_t(count % 2);
                    if (!Write(dir + "/" + name + "-gbix.pvr", EncodeTexture(s))) return -1;
                    ++count;
                }
            }
    // Codes without a decoder or without a colour row: buffers stay zero.
    // PixelFormat 7 and DataFormats 0 and 10 have no name.
    const int odd[][2] = {{PixelBlank4, DataTwiddled},   {7, DataTwiddledMips16},
                          {PixelRgb565, 0},              {PixelArgb1555, 10},
                          {PixelIndex4, DataLinear},     {PixelIndex8, DataVq},
                          {PixelRgb565, DataStride},     {7, DataTwiddledRectangle},
                          {PixelIndex8, DataTwiddledRectangle},
                          {PixelBlank4, DataTwiddledRectangle}};
    for (const auto& pair : odd) {
        std::vector<uint8_t> bytes = EncodeHeader(pair[0], pair[1], 4, 4);
        // Keeps the header and appends 64 filler bytes, twice what 4x4 texels of 16 bits take.
        bytes.resize(bytes.size() + 64, 0x5A);
        // Format before layout, the reverse of the names above, so the two sets cannot overwrite
        // each other.
        const std::string name = "pf" + std::to_string(pair[0]) + "-df" + std::to_string(pair[1]);
        if (!Write(dir + "/" + name + ".pvr", bytes)) return -1;
        ++count;
    }
    return count;
}

// Puts only the magic and the stated length in front, with no block of that length behind them.
// Near the top of the range a reader's 32-bit sum can wrap: 0xFFFFFFF8 + 8 is 0. The bytes are
// taken by value, so the caller's texture stays usable for the next case.
std::vector<uint8_t> WithGbixLength(std::vector<uint8_t> bytes, uint32_t length) {
    uint8_t block[kGbixPrefixBytes];
    std::copy(kGbixMagic, kGbixMagic + 4, block);
    WriteLe32(block + 4, length);
    bytes.insert(bytes.begin(), block, block + kGbixPrefixBytes);
    return bytes;
}

int WriteMalformed(const std::string& dir) {
    const std::vector<uint8_t> good = EncodeTexture(Make(PixelRgb565, DataTwiddledMips16, 8, 8));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty", {}},
        {"gbix-only", {'G', 'B', 'I', 'X', 8, 0}},
        {"short-header", {'P', 'V', 'R', 'T', 0, 0, 0, 0, 1, 1}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"gbix-ffffffff", WithGbixLength(good, 0xFFFFFFFFu)},
        {"gbix-fffffff8", WithGbixLength(good, 0xFFFFFFF8u)},
        {"gbix-7fffffff", WithGbixLength(good, 0x7FFFFFFFu)},
        {"twiddled-1025", EncodeHeader(PixelRgb565, DataTwiddled, 2, 1025)},
        {"vq-odd", EncodeTexture(Make(PixelRgb565, DataVq, 2, 2))},
        {"linear-too-large", EncodeHeader(PixelRgb565, DataLinear, 65535, 65535)},
        {"rectangle-not-powers",
         TextureBytes(PixelRgb565, DataTwiddledRectangle, 6, 2, std::vector<uint8_t>(24, 0x33))},
        {"rectangle-2048", EncodeHeader(PixelRgb565, DataTwiddledRectangle, 2048, 1024)},
        {"yuv-odd-width", TextureBytes(PixelYuv422, DataLinear, 3, 2, std::vector<uint8_t>(12, 0x80))},
        {"yuv-truncated",
         TextureBytes(PixelYuv422, DataTwiddled, 4, 4, std::vector<uint8_t>(31, 0x80))},
    };
    // Index 8 is "vq-odd" by its position in the list, so an entry inserted before it would shift
    // the patch to another file. Only the low byte of the width changes; the data stays that of a
    // 2x2 texture.
    files[8].second[12] = 3;  // width 3: odd, outside DecodeVq's limits
    for (const auto& file : files)
        if (!Write(dir + "/bad-" + file.first + ".pvr", file.second)) return -1;
    return int(files.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kestrane-make-seeds DIR\n", stderr);
        return 2;
    }
    const int valid = WriteValid(argv[1]);
    // Runs after WriteValid, whose draws decide the random texels used here, and is skipped if
    // that failed, so one check covers both.
    const int malformed = valid < 0 ? -1 : WriteMalformed(argv[1]);
    if (malformed < 0) {
        std::fprintf(stderr, "kestrane-make-seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    std::printf("%d textures and %d malformed files in %s\n", valid, malformed, argv[1]);
    return 0;
}
