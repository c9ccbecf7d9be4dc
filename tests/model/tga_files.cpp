/*
 * Builds a TGA file in memory from top-down RGBA pixels and a TgaKind. TgaFile writes the header
 * with its ID and map bytes, has StoredPixels reorder the picture into file order, then appends
 * those pixels plainly or through PutPackets. Run-length packing therefore works on stored order,
 * so the direction flags also change which pixels form runs.
 */
#include "tests/model/tga_files.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(TgaBytes* out, size_t at, int v) { (*out)[at] = uint8_t(v), (*out)[at + 1] = uint8_t(v >> 8); }

TgaBytes Header(int w, int h, const TgaKind& k) {
    TgaBytes out(18, 0);
    out[0] = uint8_t(k.idLength);
    out[1] = k.mapEntries > 0 ? 1 : 0;
    // Run-length adds 8 to the plain type: grey 3 becomes 11.
    out[2] = uint8_t((k.grey ? 3 : 2) + (k.runLength ? 8 : 0));
    Put16(&out, 5, k.mapEntries);
    out[7] = k.mapEntries > 0 ? 24 : 0;
    Put16(&out, 12, w);
    Put16(&out, 14, h);
    out[16] = uint8_t(k.bits);
    // A 32-bit top-down file gives 8 | 0x20 = 0x28; the low bits count the alpha bits.
    out[17] = uint8_t((k.bits == 32 ? 8 : 0) | (k.rightToLeft ? 0x10 : 0) | (k.topDown ? 0x20 : 0));
    for (int i = 0; i < k.idLength; ++i) out.push_back(uint8_t('I' + i));
    for (int i = 0; i < 3 * k.mapEntries; ++i) out.push_back(uint8_t(i * 7));
    return out;
}

// The stored bytes of each pixel, in the file's order.
std::vector<TgaBytes> StoredPixels(const std::vector<uint8_t>& rgba, int w, int h, const TgaKind& k) {
    std::vector<TgaBytes> out;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            // Turns a stored place into a picture place: bottom up, stored row 0 is picture row h
            // - 1.
            const int y = k.topDown ? row : h - 1 - row, x = k.rightToLeft ? w - 1 - column : column;
            const uint8_t* p = &rgba[4 * (size_t(y) * size_t(w) + size_t(x))];
            if (k.grey)
                out.push_back({p[0]});
            else if (k.bits == 24)
                out.push_back({p[2], p[1], p[0]});
            else
                out.push_back({p[2], p[1], p[0], p[3]});
        }
    return out;
}

// Packets of at most 128 pixels: a run of equal pixels (two or more) as
// one repeated pixel, anything else as raw pixels. Without crossing,
// packets end at each row's end.
void PutPackets(const std::vector<TgaBytes>& pixels, int w, const TgaKind& k, TgaBytes* out) {
    size_t i = 0;
    while (i < pixels.size()) {
        // With rows 4 wide, pixel 5 may run only up to pixel 8.
        const size_t rowEnd = k.packetsCrossRows ? pixels.size() : (i / size_t(w) + 1) * size_t(w);
        const size_t limit = std::min(rowEnd, i + 128);
        size_t run = 1;
        while (i + run < limit && pixels[i + run] == pixels[i]) ++run;
        if (run >= 2) {
            // The count is stored less one: two equal pixels give 0x81 and one pixel.
            out->push_back(uint8_t(0x80 | (run - 1)));
            out->insert(out->end(), pixels[i].begin(), pixels[i].end());
        } else {
            // Raw pixels stop before the next equal pair, so A B C C becomes a raw packet of two
            // and a run of two.
            size_t raw = 1;
            while (i + raw < limit && !(i + raw + 1 < limit && pixels[i + raw] == pixels[i + raw + 1])) ++raw;
            out->push_back(uint8_t(raw - 1));
            for (size_t j = i; j < i + raw; ++j) out->insert(out->end(), pixels[j].begin(), pixels[j].end());
            run = raw;
        }
        i += run;
    }
}

}  // namespace

TgaBytes TgaFile(const std::vector<uint8_t>& rgba, int w, int h, const TgaKind& kind) {
    TgaBytes out = Header(w, h, kind);
    const std::vector<TgaBytes> pixels = StoredPixels(rgba, w, h, kind);
    if (kind.runLength)
        PutPackets(pixels, w, kind, &out);
    else
        for (const TgaBytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}
