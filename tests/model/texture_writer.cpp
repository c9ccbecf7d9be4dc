/*
 * Turns a plain image description into the bytes of a texture file, and separately works out the
 * bitmap rows that a correct conversion of that file must give. EncodeTexture asks the format
 * model for the layout kind, lets the matching data function arrange the pixels, and puts the mip
 * filler between the codebook and the rest. ExpectedPixels reads the same TextureSource directly
 * rather than the encoded bytes. FillRandomImage sizes the pixel vectors from the formats and
 * dimensions, so those must be set first; the other functions index the vectors without a size
 * check.
 */
#include "tests/model/texture_writer.h"

#include <random>

#include "tests/model/format_model.h"

namespace {

// Low byte first. Bits above the sixteenth are dropped, so a width of 65536 would be stored as 0.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

uint64_t Position(int x, int y) { return model::Position(uint32_t(x), uint32_t(y)); }

// Filler that is easy to tell from image data when a skip goes wrong.
uint8_t Filler(size_t i) { return uint8_t(0xA5 ^ (i * 7)); }

std::vector<uint8_t> TwiddledData(const TextureSource& s) {
    const int w = s.width, h = s.height;
    std::vector<uint8_t> out;
    if (w == 0 || h == 0) return out;
    // The bottom-right pixel has the highest position, so one more than it is the span to store. A
    // 4 by 2 image ends at position 11 and needs 12 positions for its 8 pixels; 4 to 7 belong to
    // no pixel.
    const size_t positions = size_t(Position(w - 1, h - 1)) + 1;
    const int pf = s.pixelFormat;
    const size_t bytes = pf == PixelIndex4   ? positions / 2 + (positions & 1)
                         : pf == PixelIndex8 ? positions
                                             : 2 * positions;
    out.resize(bytes);
    // The filler goes in before the pixels, so what remains of it afterwards marks the positions
    // outside the image.
    for (size_t i = 0; i < bytes; ++i) out[i] = Filler(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(Position(x, y));
            const uint16_t v = s.texels[size_t(y) * size_t(w) + size_t(x)];
            if (pf == PixelIndex4) {
                uint8_t& b = out[p >> 1];
                // An even position takes the low nibble and an odd one the high nibble: index 0xC
                // at position 5 becomes the top half of byte 2. The other nibble is kept because
                // its own pixel may already be written.
                b = (p & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
            } else if (pf == PixelIndex8) {
                out[p] = uint8_t(v);
            } else {
                out[2 * p] = uint8_t(v);
                out[2 * p + 1] = uint8_t(v >> 8);
            }
        }
    return out;
}

// Returns the codebook and the block indices as one run of bytes; EncodeTexture cuts it at the
// codebook's size to fit the mip chain in between.
std::vector<uint8_t> VqData(const TextureSource& s, bool small) {
    std::vector<uint8_t> out;
    for (uint16_t t : s.codebook) PutU16(out, t);
    const int bw = s.width / 2, bh = s.height / 2;
    if (bw == 0 || bh == 0) return out;
    const size_t positions = size_t(Position(bw - 1, bh - 1)) + 1;
    // Small codes are 4 bits wide, two to a byte, and an odd number of positions rounds up to a
    // whole byte.
    std::vector<uint8_t> index(small ? (positions + 1) / 2 : positions);
    // Blocks outside a non-square image keep these values: zero nibbles in the small layout,
    // filler bytes in the other.
    for (size_t i = 0; i < index.size(); ++i) index[i] = small ? 0 : Filler(i);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const size_t q = size_t(Position(bx, by));
            const uint8_t c = s.codes[size_t(by) * size_t(bw) + size_t(bx)];
            if (!small) index[q] = c;
            else if (q & 1) index[q >> 1] = uint8_t((index[q >> 1] & 0x0F) | (c << 4));
            else index[q >> 1] = uint8_t((index[q >> 1] & 0xF0) | (c & 0x0F));
        }
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// Every texel of the image is stored, block after block.
std::vector<uint8_t> RectangleData(const TextureSource& s) {
    const uint32_t w = uint32_t(s.width), h = uint32_t(s.height);
    std::vector<uint8_t> out(2 * size_t(w) * size_t(h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The buffer holds exactly w * h texels, so this relies on RectanglePosition staying
            // below that product and giving each pixel its own slot.
            const size_t p = size_t(model::RectanglePosition(x, y, w, h));
            const uint16_t v = s.texels[size_t(y) * w + x];
            out[2 * p] = uint8_t(v);
            out[2 * p + 1] = uint8_t(v >> 8);
        }
    return out;
}

// Takes the length from the texel vector alone and writes 16 bits per value whatever the
// PixelFormat; width and height play no part.
std::vector<uint8_t> LinearData(const TextureSource& s) {
    std::vector<uint8_t> out;
    for (uint16_t t : s.texels) PutU16(out, t);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeHeader(int pixelFormat, int dataFormat, int width, int height) {
    std::vector<uint8_t> out = {'P', 'V', 'R', 'T', 0, 0, 0, 0,
                                uint8_t(pixelFormat), uint8_t(dataFormat), 0, 0};
    PutU16(out, uint32_t(width));
    PutU16(out, uint32_t(height));
    return out;
}

uint64_t MipChainBytes(int dataFormat, int width) {
    return model::MipChainBytes(dataFormat, uint32_t(width));
}

// Only the kind is read in these three tests, so a width of 0 will do.
bool IsTwiddledFormat(int df) { return model::LayoutOf(df, 0).kind == model::Twiddled; }
bool IsVqFormat(int df) { return model::LayoutOf(df, 0).kind == model::Vq; }
bool IsSmallVqFormat(int df) { return model::LayoutOf(df, 0).kind == model::SmallVq; }

std::vector<uint8_t> EncodeTexture(const TextureSource& s) {
    std::vector<uint8_t> out;
    if (s.gbix) {
        out = {'G', 'B', 'I', 'X'};
        // The length is 32 bits, low half first: 8 is stored as 8, 0, 0, 0.
        PutU16(out, s.gbixLength & 0xFFFF);
        PutU16(out, s.gbixLength >> 16);
        for (uint32_t i = 0; i < s.gbixLength; ++i) out.push_back(uint8_t(i));
    }
    const std::vector<uint8_t> header = EncodeHeader(s.pixelFormat, s.dataFormat, s.width, s.height);
    out.insert(out.end(), header.begin(), header.end());
    const model::Kind kind = model::LayoutOf(s.dataFormat, 0).kind;
    // Stays empty for a kind that none of the branches below handles, which leaves the header and
    // any mip filler.
    std::vector<uint8_t> data;
    if (kind == model::Twiddled) data = TwiddledData(s);
    else if (kind == model::Vq || kind == model::SmallVq) data = VqData(s, kind == model::SmallVq);
    else if (kind == model::Linear) data = LinearData(s);
    else if (kind == model::TwiddledRectangle) data = RectangleData(s);
    // The mip chain lies between the codebook and the index data in the
    // vector-quantised layouts, and in front of the texels elsewhere.
    const size_t codebookBytes = size_t(model::CodebookBytes(kind));
    const uint64_t mip = MipChainBytes(s.dataFormat, s.width);
    // The smaller size is taken so that data shorter than the codebook goes out whole instead of
    // running past its end. With 256 codes the codebook is 2048 bytes; a width of 8 in DataFormat
    // 4 then adds 6 bytes of chain, and the indices begin at 16 + 2048 + 6 = 2070.
    out.insert(out.end(), data.begin(), data.begin() + long(codebookBytes < data.size() ? codebookBytes : data.size()));
    for (uint64_t i = 0; i < mip; ++i) out.push_back(Filler(size_t(i)));
    if (codebookBytes < data.size()) out.insert(out.end(), data.begin() + long(codebookBytes), data.end());
    return out;
}

std::vector<uint8_t> TextureBytes(int pixelFormat, int dataFormat, int width, int height,
                                  const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file = EncodeHeader(pixelFormat, dataFormat, width, height);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<uint8_t> Expanded(uint16_t texel, int pixelFormat) {
    uint8_t out[3];
    model::ExpandBitmap(texel, pixelFormat, out);
    return {out[0], out[1], out[2]};
}

uint16_t SourceTexel(const TextureSource& s, int x, int y) {
    if (IsVqFormat(s.dataFormat) || IsSmallVqFormat(s.dataFormat)) {
        // In an image 4 wide, pixel (3, 2) lies in block (1, 1), so its code is codes[3]; k is 2,
        // the third of that code's four texels.
        const uint8_t code = s.codes[size_t(y / 2) * size_t(s.width / 2) + size_t(x / 2)];
        const int k = (x & 1) * 2 + (y & 1);  // top-left, bottom-left, top-right, bottom-right
        return s.codebook[4 * size_t(code) + size_t(k)];
    }
    return s.texels[size_t(y) * size_t(s.width) + size_t(x)];
}

namespace {

size_t Stride(int pf, int width) { return size_t(model::Stride(model::Bits(pf), uint32_t(width))); }

void PutIndex(std::vector<uint8_t>& out, const TextureSource& s, int x, int y) {
    // Bitmap rows run bottom up, so image row 0 lands in the last row of the buffer.
    const size_t row = size_t(s.height - 1 - y) * Stride(s.pixelFormat, s.width);
    const auto v = uint8_t(s.texels[size_t(y) * size_t(s.width) + size_t(x)]);
    if (s.pixelFormat == PixelIndex8) {
        out[row + size_t(x)] = v;
        return;
    }
    uint8_t& b = out[row + size_t(x) / 2];
    // The left pixel of a pair takes the high nibble here, the reverse of the file's order in
    // TwiddledData: indices 1 and 2 side by side give 0x12.
    b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
}

// One 16-bit pixel: its colour, where the PixelFormat has one, and the key
// where the twiddled mask pass marks it.
void PutColour(uint8_t* px, uint16_t texel, int pf, bool keyed) {
    // Formats past this one have no colour row, and their pixel keeps the zeros ExpectedPixels put
    // there.
    if (pf <= PixelArgb4444) model::ExpandBitmap(texel, pf, px);
    uint8_t marker[3];
    model::MaskMarker(texel, marker);
    // The key is written after the colour and replaces it: full blue and red, no green.
    if (keyed && model::Keys(marker)) px[0] = 255, px[1] = 0, px[2] = 255;
}

// YUV 4:2:2: a pair of pixels along a row shares the first texel's low byte
// (U) and the second's (V).
void PutYuvPair(uint8_t* left, const TextureSource& s, int x, int y, bool keyed) {
    const uint16_t pair[2] = {SourceTexel(s, x, y), SourceTexel(s, x + 1, y)};
    for (int k = 0; k < 2; ++k) {
        uint8_t rgba[4], marker[3];
        model::YuvPixel(pair[k] >> 8, pair[0] & 0xFF, pair[1] & 0xFF, rgba);
        uint8_t* px = left + 3 * k;
        px[0] = rgba[2], px[1] = rgba[1], px[2] = rgba[0];
        // The mark is decided for each texel by itself, so one pixel of a pair can be keyed while
        // its neighbour still uses the keyed texel's low byte for its colour.
        model::MaskMarker(pair[k], marker);
        if (keyed && model::Keys(marker)) px[0] = 255, px[1] = 0, px[2] = 255;
    }
}

}  // namespace

std::vector<uint8_t> ExpectedPixels(const TextureSource& s, bool keyed) {
    const int pf = s.pixelFormat, w = s.width, h = s.height;
    const size_t stride = Stride(pf, w);
    std::vector<uint8_t> out(stride * size_t(h), 0);
    const model::Kind kind = model::LayoutOf(s.dataFormat, 0).kind;
    const bool square = kind == model::Twiddled;
    const bool twiddled = square || kind == model::TwiddledRectangle;
    // These cases return the zeroed rows at full size, so only the length and the blank content
    // can be compared.
    if (kind == model::None || pf == PixelBlank4) return out;
    if (kind == model::TwiddledRectangle && (pf == PixelIndex4 || pf == PixelIndex8)) return out;
    if (pf == PixelYuv422) {
        // Pixels are taken in pairs, so the last column of an odd width stays zero: with width 5,
        // x takes 0 and 2.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; x += 2)
                PutYuvPair(&out[size_t(h - 1 - y) * stride + 3 * size_t(x)], s, x, y, keyed && twiddled);
        return out;
    }
    if (square && (pf == PixelIndex4 || pf == PixelIndex8)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) PutIndex(out, s, x, y);
        return out;
    }
    // The mask pass only exists in the twiddled layouts; elsewhere a
    // PixelFormat without a colour row decodes nothing at all.
    if (!twiddled && pf > PixelArgb4444) return out;
    // A twiddled format without colours also gets this far: its pixels stay zero except where the
    // key falls.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            PutColour(&out[size_t(h - 1 - y) * stride + 3 * size_t(x)], SourceTexel(s, x, y), pf,
                      keyed && twiddled);
    return out;
}

void FillRandomImage(TextureSource* s, uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard and is reduced with a plain remainder,
    // so a seed gives the same image on each platform.
    std::mt19937 random(seed);
    const bool vq = IsVqFormat(s->dataFormat), small = IsSmallVqFormat(s->dataFormat);
    if (vq || small) {
        const int codes = small ? 16 : 256;
        s->codebook.resize(4 * size_t(codes));
        for (uint16_t& t : s->codebook) t = uint16_t(random());
        s->codes.resize(size_t(s->width / 2) * size_t(s->height / 2));
        for (uint8_t& c : s->codes) c = uint8_t(random() % unsigned(codes));
        return;
    }
    // Index formats are limited to values that fit their 4 or 8 bits, so packing them loses
    // nothing.
    const uint32_t range = s->pixelFormat == PixelIndex4 ? 16 : s->pixelFormat == PixelIndex8 ? 256 : 65536;
    s->texels.resize(size_t(s->width) * size_t(s->height));
    for (uint16_t& t : s->texels) t = uint16_t(random() % range);
}
