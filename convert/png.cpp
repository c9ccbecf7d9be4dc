#include "convert/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/png_deflate.h"
#include "convert/png_filter.h"
#include "convert/png_read.h"
#include "convert/tga_read.h"

namespace {

const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool AllOpaque(const uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i)
        if (rgba[4 * i + 3] != 255) return false;
    return true;
}

// A field of `bytes` bytes at `at`, or false when it does not lie inside the
// data.
bool Load(const uint8_t* data, size_t size, size_t at, int bytes, bool bigEndian, uint32_t* value) {
    if (at > size || size_t(bytes) > size - at) return false;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const size_t k = bigEndian ? size_t(i) : size_t(bytes - 1 - i);
        v = v << 8 | data[at + k];
    }
    *value = v;
    return true;
}

uint8_t* TakePixels(int width, int height) {
    return static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
}

// ---- Bitmaps -------------------------------------------------------------------

void ReadBitmapRow(const uint8_t* row, int bits, int width, uint8_t* dst) {
    for (int x = 0; x < width; ++x, dst += 4) {
        if (bits == 24) {
            const uint8_t* p = row + 3 * x;
            dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        } else {
            const uint8_t byte = bits == 8 ? row[x] : row[x / 2];
            const uint8_t grey = bits == 8 ? byte : uint8_t(((x & 1) ? byte & 15 : byte >> 4) * 17);
            dst[0] = dst[1] = dst[2] = grey;
        }
        dst[3] = 255;
    }
}

ImageResult ReadBitmap(const uint8_t* data, size_t size, RgbaImage* out) {
    uint32_t offBits = 0, infoSize = 0, w = 0, h = 0, bits = 0, compression = 0, coloursUsed = 0;
    if (!Load(data, size, 10, 4, false, &offBits) || !Load(data, size, 14, 4, false, &infoSize) ||
        !Load(data, size, 18, 4, false, &w) || !Load(data, size, 22, 4, false, &h) ||
        !Load(data, size, 28, 2, false, &bits) || !Load(data, size, 30, 4, false, &compression) ||
        !Load(data, size, 46, 4, false, &coloursUsed))
        return ImageEndsEarly;
    const int64_t width = int32_t(w);
    const int64_t height = int32_t(h);  // negative: top-down rows
    const int64_t rows = height < 0 ? -height : height;
    const uint64_t headers = 14 + uint64_t(infoSize);
    if (infoSize < 40 || width < 0 || offBits < headers) return ImageDamaged;
    if (compression != 0 || (bits != 24 && bits != 8 && bits != 4)) return ImageUnsupported;
    // Index bitmaps are read only as kestrane-convert writes them: rows
    // straight after the headers, no colour table in between.
    if (bits != 24 && (coloursUsed != 0 || offBits != headers)) return ImageUnsupported;
    if (width == 0 || rows == 0) return ImageEmpty;
    if (!ImageSizeAllowed(width, rows)) return ImageTooLarge;
    const uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
    if (offBits > size || stride * uint64_t(rows) > size - offBits) return ImageEndsEarly;

    uint8_t* rgba = TakePixels(int(width), int(rows));
    if (rgba == nullptr) return ImageNoMemory;
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t stored = height < 0 ? y : rows - 1 - y;
        ReadBitmapRow(data + offBits + size_t(stored) * size_t(stride), int(bits), int(width),
                      rgba + size_t(y) * size_t(width) * 4);
    }
    *out = {int(width), int(rows), bits == 24 ? 0 : int(bits), rgba};
    return ImageOk;
}

// ---- PNG -----------------------------------------------------------------------

// The signature is checked; the first chunk must be IHDR, inside the data,
// with sides within the limits, before a reader sees the file.
// IHDR from the first `held` bytes of a file of `size`.
ImageResult ReadPngHeader(const uint8_t* data, size_t held, uint64_t size, PngHeader* header) {
    uint32_t length = 0, type = 0;
    if (!Load(data, held, 8, 4, true, &length) || !Load(data, held, 12, 4, true, &type))
        return ImageEndsEarly;
    if (type != kChunkIhdr || length != 13) return ImageDamaged;
    if (size < 8 + 8 + 13 + 4 || held < 8 + 8 + 13) return ImageEndsEarly;
    const uint8_t* body = data + 16;
    PngHeader& h = *header;
    Load(body, 13, 0, 4, true, &h.width);
    Load(body, 13, 4, 4, true, &h.height);
    h.depth = body[8], h.colourType = body[9], h.compression = body[10], h.filter = body[11];
    h.interlace = body[12];
    if (h.width == 0 || h.height == 0) return ImageEmpty;
    if (!ImageSizeAllowed(h.width, h.height)) return ImageTooLarge;
    return ImageOk;
}

ImageResult ReadPng(const uint8_t* data, size_t size, RgbaImage* out) {
    PngHeader header;
    const ImageResult read = ReadPngHeader(data, size, size, &header);
    return read == ImageOk ? ReadPngPixels(data, size, header, out) : read;
}

// ---- Writing ---------------------------------------------------------------------

// The distinct colours of an image of at most 256 of them, found through a
// small open-addressed hash; colours are RGBA bytes read as one word.
struct ColourTable {
    uint32_t colour[256];
    int count = 0;
    int16_t slot[1024];  // index into colour, -1 when free
};

uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

int FindOrAdd(ColourTable* table, uint32_t colour) {
    for (uint32_t h = (colour * 2654435761u) >> 22;; h = (h + 1) & 1023) {
        const int16_t at = table->slot[h];
        if (at >= 0 && table->colour[at] == colour) return at;
        if (at >= 0) continue;
        if (table->count == 256) return -1;
        table->colour[table->count] = colour;
        table->slot[h] = int16_t(table->count);
        return table->count++;
    }
}

// Fills indices[] with each pixel's entry; false as soon as a 257th colour
// appears.
bool IndexColours(const uint8_t* rgba, size_t pixels, ColourTable* table, uint8_t* indices) {
    std::memset(table->slot, 0xFF, sizeof table->slot);
    uint32_t previous = 0;
    int index = -1;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t colour = Word(rgba + 4 * i);
        if (index < 0 || colour != previous) index = FindOrAdd(table, colour);
        if (index < 0) return false;
        previous = colour;
        indices[i] = uint8_t(index);
    }
    return true;
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Writes length, type, body and CRC; returns the end of the chunk.
uint8_t* PutChunk(uint8_t* out, const char* type, const uint8_t* body, uint32_t length) {
    PutBe32(out, length);
    std::memcpy(out + 4, type, 4);
    if (length > 0) std::memcpy(out + 8, body, length);
    PutBe32(out + 8 + length, uint32_t(crc32(0, out + 4, 4 + length)));
    return out + 12 + length;
}

// The chunks around an IDAT of zlib data `z`: IHDR `header`, then PLTE and
// tRNS when they have entries. On success *png holds the file, taken with
// malloc.
struct PngChunks {
    const uint8_t* header;
    const uint8_t* plte;
    size_t plteBytes;
    const uint8_t* trns;
    size_t trnsBytes;
};

// The file is made in the zlib data's own block, grown and the data moved
// up behind the chunks before it: a second block of the compressed size
// beside it would cost as much again (the whole RGBA size, for noise).
// Takes `z` (freed on failure too).
bool WritePng(const PngChunks& c, uint8_t* z, size_t zlength, uint8_t** png, size_t* size) {
    const size_t before = 8 + (12 + 13) + (c.plteBytes > 0 ? 12 + c.plteBytes : 0) +
                          (c.trnsBytes > 0 ? 12 + c.trnsBytes : 0) + 8;
    const size_t total = before + zlength + 4 + 12;
    uint8_t* out = uint64_t(zlength) > 0x7FFFFFFFu ? nullptr : static_cast<uint8_t*>(std::realloc(z, total));
    if (out == nullptr) {
        std::free(z);
        return false;
    }
    std::memmove(out + before, out, zlength);
    std::memcpy(out, kPngSignature, 8);
    uint8_t* p = PutChunk(out + 8, "IHDR", c.header, 13);
    if (c.plteBytes > 0) p = PutChunk(p, "PLTE", c.plte, uint32_t(c.plteBytes));
    if (c.trnsBytes > 0) p = PutChunk(p, "tRNS", c.trns, uint32_t(c.trnsBytes));
    // The IDAT's body is in place already: its length and type go before it.
    PutBe32(p, uint32_t(zlength));
    std::memcpy(p + 4, "IDAT", 4);
    PutBe32(p + 8 + zlength, uint32_t(crc32(0, p + 4, uInt(4 + zlength))));
    PutChunk(p + 12 + zlength, "IEND", nullptr, 0);
    *png = out;
    *size = total;
    return true;
}

void PutHeader(uint8_t header[13], int width, int height, int bits, int colourType) {
    PutBe32(header, uint32_t(width));
    PutBe32(header + 4, uint32_t(height));
    header[8] = uint8_t(bits), header[9] = uint8_t(colourType), header[10] = header[11] = header[12] = 0;
}

// The IDAT's zlib data: the rows under the one filter that suits the
// picture (or the settings' own), compressed at `level`. Null when memory
// runs out.
uint8_t* CompressRows(const PngPixels& pixels, const PngSettings& settings, int level, size_t* zlength) {
    const PngFilter filter = settings.filter >= 0 ? PngFilter(settings.filter) : ChoosePngFilter(pixels, level);
    size_t rawBytes = 0;
    uint8_t* raw = FilterPngRows(pixels, filter, 0, pixels.height, &rawBytes);
    if (raw == nullptr) return nullptr;
    if (settings.pixelsRead != nullptr) settings.pixelsRead(settings.pixelsReadContext);
    uint8_t* z = PngCompress(raw, rawBytes, level, filter == PngFilterNone ? PngRawSamples : PngFilteredRows,
                             zlength);
    std::free(raw);
    return z;
}

// RGBA: colour type 6, or 2 without the alpha channel when every pixel is
// opaque.
bool EncodeDirect(const uint8_t* rgba, int width, int height, const PngSettings& settings, uint8_t** png,
                  size_t* size) {
    const PngPixels pixels{rgba, width, height, AllOpaque(rgba, size_t(width) * size_t(height)) ? 3 : 4, 4};
    size_t zlength = 0;
    uint8_t* z = CompressRows(pixels, settings, settings.level, &zlength);
    if (z == nullptr) return false;
    uint8_t header[13];
    PutHeader(header, width, height, 8, pixels.channels == 3 ? 2 : 6);
    return WritePng(PngChunks{header, nullptr, 0, nullptr, 0}, z, zlength, png, size);
}

// Entries that are not opaque go first, so tRNS lists only those. The
// words hold the RGBA bytes in memory order, so byte 3 is alpha. Fills
// order[] (the new position of each entry) and returns the count of
// entries that are not opaque.
int OrderEntries(const ColourTable& table, uint8_t rgba[256][4], uint8_t order[256]) {
    for (int i = 0; i < table.count; ++i) std::memcpy(rgba[i], &table.colour[i], 4);
    int next = 0;
    for (int i = 0; i < table.count; ++i)
        if (rgba[i][3] != 255) order[i] = uint8_t(next++);
    const int translucent = next;
    for (int i = 0; i < table.count; ++i)
        if (rgba[i][3] == 255) order[i] = uint8_t(next++);
    return translucent;
}

// The rows of indices packed `bits` a pixel, leftmost highest, each row
// starting on a byte, as PNG stores them before filtering.
uint8_t* PackRows(const uint8_t* indices, const uint8_t order[256], int width, int height, int bits,
                  size_t rowBytes) {
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(size_t(height), rowBytes));
    if (raw == nullptr) return nullptr;
    for (size_t y = 0; y < size_t(height); ++y) {
        uint8_t* row = raw + y * rowBytes;
        const uint8_t* src = indices + y * size_t(width);
        for (size_t x = 0; x < size_t(width); ++x) {
            const size_t bit = x * size_t(bits);
            row[bit / 8] = uint8_t(row[bit / 8] | order[src[x]] << (8 - size_t(bits) - bit % 8));
        }
    }
    return raw;
}

// Rows of indices are a third of RGB's bytes or less and, over the few
// colours, repeat more: one level more costs them what the level costs RGB,
// and keeps them as small as zlib's level 9 made them.
int IndexedLevel(int level) { return level < kPngLevelSmallest ? level + 1 : level; }

// Up to 256 colours: colour type 3 at the fewest bits an index that hold
// them, PLTE, and tRNS when any colour is not opaque, as ImageMagick and
// libpng write such images.
bool EncodeIndexed(const ColourTable& table, const uint8_t* indices, int width, int height,
                   const PngSettings& settings, uint8_t** png, size_t* size) {
    uint8_t rgba[256][4], order[256];
    const int translucent = OrderEntries(table, rgba, order);
    const int bits = table.count <= 2 ? 1 : table.count <= 4 ? 2 : table.count <= 16 ? 4 : 8;
    const size_t rowBytes = (size_t(width) * size_t(bits) + 7) / 8;
    size_t zlength = 0;
    uint8_t* packed = PackRows(indices, order, width, height, bits, rowBytes);
    if (packed == nullptr) return false;
    uint8_t* z = CompressRows(PngPixels{packed, int(rowBytes), height, 1, 1}, settings,
                              IndexedLevel(settings.level), &zlength);
    std::free(packed);
    if (z == nullptr) return false;

    uint8_t header[13], plte[768], trns[256];
    PutHeader(header, width, height, bits, 3);
    for (int i = 0; i < table.count; ++i) {
        std::memcpy(plte + 3 * order[i], rgba[i], 3);
        trns[order[i]] = rgba[i][3];
    }
    const PngChunks chunks{header, plte, 3 * size_t(table.count), trns, size_t(translucent)};
    return WritePng(chunks, z, zlength, png, size);
}

// A picture's settings within their ranges.
bool SettingsAllowed(const PngSettings& s) {
    return s.level >= kPngLevelFastest && s.level <= kPngLevelSmallest && s.filter >= -1 &&
           s.filter < kPngFilterChoices;
}

}  // namespace

bool ImageSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kImageMaxSide && height <= kImageMaxSide &&
           uint64_t(width) * uint64_t(height) <= kImageMaxPixels;
}

bool EncodePng(const uint8_t* rgba, int width, int height, uint8_t** png, size_t* size,
               const PngSettings& settings) {
    *png = nullptr;
    *size = 0;
    if (!ImageSizeAllowed(width, height) || !SettingsAllowed(settings)) return false;
    const size_t pixels = size_t(width) * size_t(height);
    uint8_t* indices = static_cast<uint8_t*>(std::malloc(pixels));
    if (indices == nullptr) return false;
    ColourTable table;
    const bool indexed = IndexColours(rgba, pixels, &table, indices);
    const bool ok = indexed ? EncodeIndexed(table, indices, width, height, settings, png, size)
                            : EncodeDirect(rgba, width, height, settings, png, size);
    std::free(indices);
    return ok;
}

const char* ImageResultText(ImageResult result) {
    switch (result) {
        case ImageOk: return "no fault";
        case ImageUnknownFormat: return "not a PNG, bitmap or TGA file";
        case ImageEmpty: return "the image has no pixels";
        case ImageTooLarge: return "the image is too large (over 65535 a side or 64 Mi pixels)";
        case ImageEndsEarly: return "the file ends early";
        case ImageUnsupported:
            return "unsupported bitmap (uncompressed 24-bit, or 4/8-bit without colour table, is read)";
        case ImageDamaged: return "the image data is damaged";
        case ImageUnknownChunk:
            return "the PNG needs a chunk this reader does not know (such as Apple's CgBI)";
        case ImageNoMemory: return "not enough memory";
        case ImageUnsupportedTga:
            return "unsupported TGA (24- or 32-bit true colour and 8-bit grey, plain or "
                   "run-length, are read; colour-mapped ones are not)";
    }
    return "unknown fault";
}

ImageResult ReadImage(const uint8_t* data, size_t size, RgbaImage* out) {
    *out = RgbaImage();
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ReadPng(data, size, out);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ReadBitmap(data, size, out);
    if (LooksLikeTga(data, size)) return ReadTga(data, size, out);
    return ImageUnknownFormat;
}

ImageResult ReadImageStream(const uint8_t* head, size_t headSize, uint64_t size, const ImageStream& rest,
                            RgbaImage* out) {
    *out = RgbaImage();
    if (headSize >= 8 && std::memcmp(head, kPngSignature, 8) == 0) {
        PngHeader header;
        const ImageResult read = ReadPngHeader(head, headSize, size, &header);
        return read == ImageOk ? ReadPngPixelsStream(head, headSize, size, rest, header, out) : read;
    }
    if (size > SIZE_MAX) return ImageTooLarge;
    auto* whole = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
    if (whole == nullptr) return ImageNoMemory;
    std::memcpy(whole, head, headSize);
    const bool read = size <= headSize || rest.next(rest.context, whole + headSize, size_t(size) - headSize);
    const ImageResult result = read ? ReadImage(whole, size_t(size), out) : ImageEndsEarly;
    std::free(whole);
    return result;
}

bool StartsPicture(const uint8_t* data, size_t size) {
    if (std::memcmp(data, kPngSignature, std::min<size_t>(size, 8)) == 0) return true;
    if (size >= 1 && data[0] == 'B' && (size < 2 || data[1] == 'M')) return true;
    return MayBeginTga(data, size);
}

bool StatedImageSize(const uint8_t* data, size_t size, int* width, int* height) {
    uint32_t w = 0, h = 0;
    int64_t sw = 0, sh = 0;
    if (size >= 24 && std::memcmp(data, kPngSignature, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        Load(data, size, 16, 4, true, &w) && Load(data, size, 20, 4, true, &h)) {
        sw = w, sh = h;
    } else if (size >= 26 && data[0] == 'B' && data[1] == 'M' && Load(data, size, 18, 4, false, &w) &&
               Load(data, size, 22, 4, false, &h)) {
        sw = int32_t(w), sh = int32_t(h);  // negative: top-down rows
        if (sh < 0) sh = -sh;
    } else if (StatedTgaSize(data, size, width, height)) {
        return true;
    } else {
        return false;
    }
    if (!ImageSizeAllowed(sw, sh)) return false;
    *width = int(sw), *height = int(sh);
    return true;
}

void FreeRgbaImage(RgbaImage* image) {
    std::free(image->rgba);
    *image = RgbaImage();
}
