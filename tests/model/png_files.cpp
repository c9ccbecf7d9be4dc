/*
 * Assembles PNG files from separate parts. PngRows lays out the filtered samples, PngZlib
 * compresses them, PngChunk wraps a body with its length and CRC, and PngFile joins chunks behind
 * the signature. The caller picks the chunks and their order, and nothing checks that they agree
 * with each other.
 */
#include "tests/model/png_files.h"

#include <zlib.h>

#include <algorithm>

namespace {

void PutBe32(PngBytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

// One row of samples packed at `depth` bits.
void PackRow(const PngKind& k, uint32_t y, uint32_t x0, uint32_t dx,
             const std::function<uint32_t(uint32_t, uint32_t, int)>& sample, PngBytes* out) {
    out->push_back(0);
    uint32_t acc = 0;
    int used = 0;
    for (uint32_t x = x0; x < k.width; x += dx)
        for (int c = 0; c < PngChannels(k.colourType); ++c) {
            const uint32_t s = sample(x, y, c);
            if (k.depth == 16) {
                out->push_back(uint8_t(s >> 8)), out->push_back(uint8_t(s));
                continue;
            }
            // Samples must fit the depth, or their high bits spill into the neighbours before
            // them. Depths 1, 2, 4 and 8 divide a byte, so `used` meets 8 exactly: 1, 2, 3, 0 at
            // depth 2 give 0x6C.
            acc = acc << k.depth | s, used += k.depth;
            if (used == 8) out->push_back(uint8_t(acc)), acc = 0, used = 0;
        }
    // Rows end on a whole byte, padded with low zero bits: 1, 0, 1 at depth 1 give 0xA0.
    if (used > 0) out->push_back(uint8_t(acc << (8 - used)));
}

}  // namespace

PngBytes PngChunk(const char* type, const PngBytes& body) {
    PngBytes c(12 + body.size());
    const uint32_t length = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) c[size_t(i)] = uint8_t(length >> (24 - 8 * i)), c[size_t(4 + i)] = uint8_t(type[i]);
    std::copy(body.begin(), body.end(), c.begin() + 8);
    // The CRC starts at offset 4 because it covers the type and body but not the length.
    const uint32_t crc = uint32_t(crc32(0, c.data() + 4, uInt(4 + body.size())));
    for (int i = 0; i < 4; ++i) c[8 + body.size() + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return c;
}

PngBytes PngIhdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace) {
    PngBytes body;
    PutBe32(&body, w);
    PutBe32(&body, h);
    body.insert(body.end(), {depth, colourType, 0, 0, interlace});
    return PngChunk("IHDR", body);
}

PngBytes PngZlib(const PngBytes& raw) {
    // `length` goes in as the room available, the worst case for this input, and comes back as the
    // bytes written, to which the buffer is then cut.
    uLongf length = compressBound(uLong(raw.size()));
    PngBytes out(length);
    compress(out.data(), &length, raw.data(), uLong(raw.size()));
    out.resize(length);
    return out;
}

PngBytes PngFile(std::initializer_list<PngBytes> chunks) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    size_t size = 8;
    for (const PngBytes& c : chunks) size += c.size();
    PngBytes b(size);
    std::copy(kSignature, kSignature + 8, b.begin());
    size_t at = 8;
    for (const PngBytes& c : chunks) at = size_t(std::copy(c.begin(), c.end(), b.begin() + long(at)) - b.begin());
    return b;
}

int PngChannels(int colourType) {
    return colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1;
}

PngBytes PngRows(const PngKind& k, const std::function<uint32_t(uint32_t, uint32_t, int)>& sample) {
    // Each pass is first x, first y, x step, y step.
    static const uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
    const uint32_t(*passes)[4] = k.interlace ? kAdam7 : kWhole;
    const int count = k.interlace ? 7 : 1;
    PngBytes out;
    for (int p = 0; p < count; ++p) {
        const uint32_t x0 = passes[p][0], y0 = passes[p][1], dx = passes[p][2], dy = passes[p][3];
        // PackRow would still write a filter byte for each empty row: a picture 3 wide has no
        // column in the second pass, which starts at x = 4.
        if (x0 >= k.width) continue;  // a pass without columns has no rows either
        for (uint32_t y = y0; y < k.height; y += dy) PackRow(k, y, x0, dx, sample, &out);
    }
    return out;
}
