#include "convert/tga_read.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

enum { kTgaHeaderBytes = 18 };
enum { kTrueColour = 2, kGrey = 3, kRunLength = 8 };

struct TgaHeader {
    size_t pixelsAt = 0;  // may lie past the end of the data
    int type = 0, depth = 0, width = 0, height = 0;
    bool rightToLeft = false, topDown = false, alpha = false;
};

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

TgaHeader ParseHeader(const uint8_t* d) {
    TgaHeader h;
    const size_t mapBytes = d[1] == 1 ? size_t(Le16(d + 5)) * ((size_t(d[7]) + 7) / 8) : 0;
    h.pixelsAt = kTgaHeaderBytes + size_t(d[0]) + mapBytes;
    h.type = d[2];
    h.width = int(Le16(d + 12));
    h.height = int(Le16(d + 14));
    h.depth = d[16];
    h.alpha = h.depth == 32 && (d[17] & 0x0F) == 8;
    h.rightToLeft = (d[17] & 0x10) != 0;
    h.topDown = (d[17] & 0x20) != 0;
    return h;
}

bool Supported(const TgaHeader& h) {
    const int base = h.type & ~kRunLength;
    if (base == kTrueColour) return h.depth == 24 || h.depth == 32;
    return base == kGrey && h.depth == 8;
}

// One stored pixel (bytes bytes) as RGBA.
void PutPixel(const uint8_t* p, int bytes, bool alpha, uint8_t* dst) {
    if (bytes == 1) {
        dst[0] = dst[1] = dst[2] = p[0];
    } else {
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
    }
    dst[3] = alpha ? p[3] : 255;
}

// The pixels in the order stored, count of them, into `stream` (4 bytes
// each); the result for data cut short or a packet past the last pixel.
ImageResult Unpack(const uint8_t* data, size_t size, const TgaHeader& h, size_t count, uint8_t* stream) {
    const int bytes = h.depth / 8;
    size_t at = h.pixelsAt;
    if ((h.type & kRunLength) == 0) {
        if (at > size || (size - at) / size_t(bytes) < count) return ImageEndsEarly;
        for (size_t i = 0; i < count; ++i)
            PutPixel(data + at + i * size_t(bytes), bytes, h.alpha, stream + 4 * i);
        return ImageOk;
    }
    for (size_t done = 0; done < count;) {
        if (at >= size) return ImageEndsEarly;
        const uint8_t c = data[at++];
        const size_t run = size_t(c & 0x7F) + 1;
        if (run > count - done) return ImageDamaged;
        const size_t stored = (c & 0x80) ? 1 : run;
        if (at > size || (size - at) / size_t(bytes) < stored) return ImageEndsEarly;
        for (size_t i = 0; i < run; ++i)
            PutPixel(data + at + ((c & 0x80) ? 0 : i * size_t(bytes)), bytes, h.alpha,
                     stream + 4 * (done + i));
        at += stored * size_t(bytes);
        done += run;
    }
    return ImageOk;
}

// Stored rows into picture rows in place: top row first, left to right.
void Orient(const TgaHeader& h, uint8_t* rgba) {
    const size_t w = size_t(h.width), rows = size_t(h.height);
    uint8_t t[4];
    for (size_t y = 0; !h.topDown && y < rows / 2; ++y)
        for (size_t b = 0; b < 4 * w; ++b) std::swap(rgba[4 * w * y + b], rgba[4 * w * (rows - 1 - y) + b]);
    for (size_t y = 0; h.rightToLeft && y < rows; ++y)
        for (size_t x = 0; x < w / 2; ++x) {
            uint8_t* a = rgba + 4 * (y * w + x);
            uint8_t* b = rgba + 4 * (y * w + w - 1 - x);
            std::memcpy(t, a, 4), std::memcpy(a, b, 4), std::memcpy(b, t, 4);
        }
}

// Fewer bytes than the pixels could be packed into: a packet covers at most
// 128 pixels with its count byte and one pixel.
bool TooShortForPixels(const TgaHeader& h, size_t size, size_t count) {
    const size_t bytes = size_t(h.depth / 8);
    const size_t least = (h.type & kRunLength) ? (count + 127) / 128 * (1 + bytes) : count * bytes;
    return h.pixelsAt > size || size - h.pixelsAt < least;
}

}  // namespace

bool MayBeginTga(const uint8_t* data, size_t size) {
    if (size >= 2 && data[1] > 1) return false;
    const int base = size >= 3 ? data[2] & ~kRunLength : 1;
    return base >= 1 && base <= 3;
}

bool LooksLikeTga(const uint8_t* data, size_t size) { return size >= kTgaHeaderBytes && MayBeginTga(data, size); }

bool StatedTgaSize(const uint8_t* data, size_t size, int* width, int* height) {
    if (!LooksLikeTga(data, size)) return false;
    const TgaHeader h = ParseHeader(data);
    if (!Supported(h) || !ImageSizeAllowed(h.width, h.height)) return false;
    *width = h.width, *height = h.height;
    return true;
}

ImageResult ReadTga(const uint8_t* data, size_t size, RgbaImage* out) {
    *out = RgbaImage();
    if (size < kTgaHeaderBytes) return ImageEndsEarly;
    if (!LooksLikeTga(data, size)) return ImageUnsupportedTga;
    const TgaHeader h = ParseHeader(data);
    if (!Supported(h)) return ImageUnsupportedTga;
    if (h.width == 0 || h.height == 0) return ImageEmpty;
    if (!ImageSizeAllowed(h.width, h.height)) return ImageTooLarge;
    const size_t count = size_t(h.width) * size_t(h.height);
    // Checked before the pixels are taken, so that a short file cannot make
    // the reader take the memory of a large picture.
    if (TooShortForPixels(h, size, count)) return ImageEndsEarly;
    auto* rgba = static_cast<uint8_t*>(std::malloc(count * 4));
    if (rgba == nullptr) return ImageNoMemory;
    const ImageResult result = Unpack(data, size, h, count, rgba);
    if (result != ImageOk) {
        std::free(rgba);
        return result;
    }
    Orient(h, rgba);
    *out = {h.width, h.height, 0, rgba};
    return ImageOk;
}
