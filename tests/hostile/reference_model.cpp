/*
 * Works out what converting a PVR texture should give: first the verdict and sizes, then the
 * pixels. ModelPlan finds the header, sizes the output and asks PlanPass how far the opaque and
 * mask passes would read. ModelConvert goes on only from ConvertOk, because DecodePass has no
 * bounds checks of its own. Offsets in Layout and Pass count from the "PVRT" header, not from the
 * file's start.
 */
#include "tests/hostile/reference_model.h"

#include <cstring>

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

// Bit k of v moved to bit 2k.
uint64_t Spread(uint32_t v) {
    uint64_t out = 0;
    for (int k = 0; k < 16; ++k) out |= uint64_t((v >> k) & 1) << (2 * k);
    return out;
}
// x supplies the odd bits and y the even ones, so texels run down before they run across: (0,1) is
// at 1, (1,0) at 2 and (3,1) at 11.
uint64_t Position(uint32_t x, uint32_t y) { return Spread(x) << 1 | Spread(y); }

// Counts the texels of the levels below side n, plus one extra unit in front: for n = 8 that is 1
// + 16 + 4 + 1 = 22.
uint64_t Mips(uint32_t n) {
    uint64_t sum = 1;
    for (uint32_t m = n / 2; m != 0; m /= 2) sum += uint64_t(m) * m;
    return sum;
}

enum Kind { None, Twiddled, Vq, SmallVq, Linear };
struct Layout {
    Kind kind;
    uint64_t data, codebook;
};

// The mip chain lies before the full image, so its size is added to data in the layout's own
// units: at w = 8, format 2 gives 16 + 2 * 22 = 60 and format 6 gives 16 + 22 / 2 = 27.
Layout LayoutOf(int dataFormat, uint32_t w) {
    switch (dataFormat) {
    case 1: case 5: case 7: return {Twiddled, 16, 0};
    case 2: return {Twiddled, 16 + 2 * Mips(w), 0};
    case 6: return {Twiddled, 16 + Mips(w) / 2, 0};
    case 8: return {Twiddled, 16 + Mips(w), 0};
    case 3: return {Vq, 16 + 2048, 16};
    case 4: return {Vq, 16 + 2048 + Mips(w / 2), 16};
    case 9: return {Linear, 16, 0};
    case 16: return {SmallVq, 16 + 128, 16};
    case 17: return {SmallVq, 16 + 128 + Mips(w / 2) / 2, 16};
    default: return {None, 0, 0};
    }
}

int Bits(int pf) { return pf == 4 || pf == 5 ? 4 : pf == 6 ? 8 : 24; }
uint64_t Stride(int bits, uint32_t w) { return (uint64_t(bits) * w / 8 + 3) / 4 * 4; }

struct Header {
    int pf, df;
    uint32_t w, h;
};

enum PassKind { Skips, Outside, Reads };
struct Pass {
    PassKind kind;
    uint64_t end;
};

Pass PlanTwiddledPass(const Header& t, const Layout& l, bool mask) {
    if (t.pf == 4) return {Skips, 0};
    const bool index = t.pf == 5 || t.pf == 6;
    // Only the opaque pass is skipped here. The mask pass looks at raw bytes whatever the pixel
    // format, so it still reads and can find the file short.
    if (!index && !mask && t.pf > 2) return {Skips, 0};
    if (t.w > 1024 || t.h > 1024) return {Outside, 0};
    if (t.pf == 5 && (t.w % 2 || t.h % 2)) return {Outside, 0};
    if (t.w == 0 || t.h == 0) return {Reads, l.data};
    // The far corner has the highest position, which can exceed the texel count in a non-square
    // image: 4 x 2 gives position 11, so twelve texels must be present, not eight.
    const uint64_t last = Position(t.w - 1, t.h - 1);
    if (t.pf == 5) return {Reads, l.data + last / 2 + 1};
    if (t.pf == 6) return {Reads, l.data + last + 1};
    return {Reads, l.data + 2 * (last + 1)};
}

Pass PlanPass(const Header& t, bool mask) {
    const Layout l = LayoutOf(t.df, t.w);
    if (l.kind == None) return {Skips, 0};
    if (l.kind == Twiddled) return PlanTwiddledPass(t, l, mask);
    if (t.pf > 2) return {Skips, 0};
    if (l.kind == Linear) return {Reads, l.data + 2 * uint64_t(t.w) * t.h};
    const bool small = l.kind == SmallVq;
    // A SmallVq byte holds the codes of two blocks, one above the other, hence rows in multiples
    // of 4.
    if (t.w > 2048 || t.h > 2048 || t.w % 2 || t.h % (small ? 4 : 2)) return {Outside, 0};
    uint64_t end = l.codebook + (small ? 128 : 2048);
    if (t.w && t.h) {
        const uint64_t last = Position(t.w / 2 - 1, t.h / 2 - 1);
        const uint64_t indexEnd = l.data + (small ? last / 2 : last) + 1;
        if (indexEnd > end) end = indexEnd;
    } else if (l.data > end) {
        end = l.data;  // a stepped-over mip chain still lies in the file
    }
    return {Reads, end};
}

void Expand(uint32_t t, int pf, uint8_t* bgr) {
    // Low bits stay zero, so full 5-bit red becomes 248, not 255. pf indexes these arrays and must
    // be 0 to 2, which PlanPass ensures for the passes that get here.
    const uint32_t b[3] = {(t << 3) & 0xF8, (t << 3) & 0xF8, (t << 4) & 0xF0};
    const uint32_t g[3] = {(t >> 2) & 0xF8, (t >> 3) & 0xFC, t & 0xF0};
    const uint32_t r[3] = {(t >> 7) & 0xF8, (t >> 8) & 0xF8, (t >> 4) & 0xF0};
    bgr[0] = uint8_t(b[pf]);
    bgr[1] = uint8_t(g[pf]);
    bgr[2] = uint8_t(r[pf]);
}

// One pass of the decoding into `out`, zero at the start.
void DecodePass(const uint8_t* hdr, const Header& t, bool mask, std::vector<uint8_t>& out) {
    const Layout l = LayoutOf(t.df, t.w);
    if (PlanPass(t, mask).kind != Reads) return;
    const uint8_t* data = hdr + l.data;
    const uint8_t* codebook = hdr + l.codebook;
    const uint64_t stride = Stride(Bits(t.pf), t.w);
    for (uint32_t y = 0; y < t.h; ++y)
        for (uint32_t x = 0; x < t.w; ++x) {
            // Rows are stored bottom up: y = 0 goes to the last one.
            const uint64_t row = uint64_t(t.h - 1 - y) * stride;
            const size_t px = size_t(row + 3 * uint64_t(x));  // 24-bit paths only
            const uint64_t p = Position(x, y);
            if (l.kind == Twiddled && t.pf == 5) {
                const uint32_t v = (data[p / 2] >> (p % 2 ? 4 : 0)) & 0x0F;
                out[row + x / 2] |= uint8_t(x % 2 ? v : v << 4);
            } else if (l.kind == Twiddled && t.pf == 6) {
                out[row + x] = data[p];
            } else if (l.kind == Twiddled && mask) {
                const uint8_t high = data[2 * p + 1];
                out[px] = high <= 15 ? 255 : high;
                out[px + 1] = high <= 15 ? 0 : high;
                out[px + 2] = high <= 15 ? 255 : high;
            } else if (l.kind == Twiddled) {
                Expand(U16(data + 2 * p), t.pf, &out[px]);
            } else if (l.kind == Linear) {
                Expand(U16(data + 2 * (uint64_t(y) * t.w + x)), t.pf, &out[px]);
            } else {
                const uint64_t q = Position(x / 2, y / 2);
                const uint32_t code = l.kind == Vq ? data[q] : (data[q / 2] >> (q % 2 ? 4 : 0)) & 0x0F;
                // Texels in a codebook entry also run down first: (1,0) of the block is k = 2,
                // four bytes into its 8-byte entry.
                const uint32_t k = (x % 2) * 2 + y % 2;
                Expand(U16(codebook + 8 * code + 2 * k), t.pf, &out[px]);
            }
        }
}

}  // namespace

int64_t ModelHeaderOffset(const uint8_t* file, uint64_t length) {
    uint64_t at = 0;
    if (length >= 4 && std::memcmp(file, "GBIX", 4) == 0) {
        if (length < 8) return -1;
        // Added in 64 bits, so a huge length field cannot wrap to a small offset; it fails the
        // size test below instead.
        at = 8 + uint64_t(U32(file + 4));
    }
    if (at + 16 > length || std::memcmp(file + at, "PVRT", 4) != 0) return -1;
    return int64_t(at);
}

ModelResult ModelPlan(const uint8_t* file, uint64_t length) {
    ModelResult m;
    const int64_t at = ModelHeaderOffset(file, length);
    if (at < 0) return m;
    const uint8_t* hdr = file + at;
    const Header t{hdr[8], hdr[9], U16(hdr + 12), U16(hdr + 14)};
    m.bitsPerPixel = Bits(t.pf);
    m.width = int(t.w);
    m.height = int(t.h);
    m.imageBytes = Stride(m.bitsPerPixel, t.w) * t.h;
    m.result = ConvertOk;
    // bfSize must hold the whole file, and no conversion writes more than
    // 256 MiB of rows.
    if (54 + m.imageBytes > 0xFFFFFFFFu || m.imageBytes > (uint64_t{256} << 20)) {
        m.result = ConvertTooLarge;
        return m;
    }
    const uint64_t available = length - uint64_t(at);
    // Both passes are planned whatever colourKey will be, so the verdict does not depend on it.
    // The need is recorded before it is compared, so a truncated file still reports it.
    for (int mask = 0; mask <= 1 && m.result == ConvertOk; ++mask) {
        const Pass pass = PlanPass(t, mask != 0);
        if (pass.kind == Outside) m.result = ConvertUnsupported;
        if (pass.kind != Reads) continue;
        if (pass.end > m.bytesNeeded) m.bytesNeeded = pass.end;
        if (pass.end > available) m.result = ConvertTruncated;
    }
    return m;
}

ModelResult ModelConvert(const uint8_t* file, uint64_t length, bool colourKey) {
    ModelResult m = ModelPlan(file, length);
    if (m.result != ConvertOk) return m;
    const uint8_t* hdr = file + ModelHeaderOffset(file, length);
    const Header t{hdr[8], hdr[9], U16(hdr + 12), U16(hdr + 14)};
    m.pixels.assign(size_t(m.imageBytes), 0);
    DecodePass(hdr, t, false, m.pixels);
    if (!colourKey || m.bitsPerPixel != 24) return m;
    // Layouts other than Twiddled put plain colours here, whose channels stop at 252, so none of
    // their pixels match the 255 test. A skipped pass leaves zeros, with the same outcome.
    std::vector<uint8_t> mask(size_t(m.imageBytes), 0);
    DecodePass(hdr, t, true, mask);
    const uint64_t stride = Stride(24, t.w);
    for (uint32_t y = 0; y < t.h; ++y)
        for (uint32_t x = 0; x < t.w; ++x) {
            const size_t o = size_t(y * stride + 3 * uint64_t(x));
            if (mask[o] == 255 && mask[o + 2] == 255) {
                m.pixels[o] = 255;
                m.pixels[o + 1] = 0;
                m.pixels[o + 2] = 255;
            }
        }
    return m;
}
