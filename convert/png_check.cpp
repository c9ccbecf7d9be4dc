#include "convert/png_check.h"

#define ZLIB_CONST
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

struct Chunk {
    uint32_t length = 0, type = 0;
    const uint8_t* start = nullptr;  // the length field; the body is 8 bytes on
};

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunk at `at`: inside the data, shorter than 2^31 bytes, named by
// four letters, and with the CRC of its type and body.
ImageResult ReadChunk(const uint8_t* data, size_t size, size_t at, Chunk* c) {
    if (at > size || size - at < 8) return ImageEndsEarly;
    c->start = data + at;
    c->length = Be32(c->start);
    c->type = Be32(c->start + 4);
    if (c->length > 0x7FFFFFFFu) return ImageDamaged;
    if (uint64_t(c->length) + 12 > uint64_t(size - at)) return ImageEndsEarly;
    for (int i = 4; i < 8; ++i)
        if (!IsLetter(c->start[i])) return ImageDamaged;
    const uLong crc = crc32(0, c->start + 4, uInt(c->length) + 4);
    return Be32(c->start + 8 + c->length) == uint32_t(crc) ? ImageOk : ImageDamaged;
}

// The depths each colour type allows, compression and filter method 0,
// and no interlacing or Adam7.
bool HeaderDefined(const PngHeader& h) {
    const uint8_t d = h.depth;
    const bool low = d == 1 || d == 2 || d == 4, byte = d == 8 || d == 16;
    const bool depthOk = h.colourType == 0   ? low || byte
                         : h.colourType == 3 ? low || d == 8
                                             : (h.colourType == 2 || h.colourType == 4 ||
                                                h.colourType == 6) && byte;
    return depthOk && h.compression == 0 && h.filter == 0 && h.interlace <= 1;
}

// Bytes the image data unpacks to: per row a filter byte and the packed
// pixels, for each of the seven Adam7 passes when interlaced.
uint64_t UnpackedBytes(const PngHeader& h) {
    const uint64_t channels = h.colourType == 0 || h.colourType == 3 ? 1
                              : h.colourType == 4                    ? 2
                              : h.colourType == 2                    ? 3
                                                                     : 4;
    const uint64_t bits = channels * h.depth;
    if (h.interlace == 0) return uint64_t(h.height) * (1 + (uint64_t(h.width) * bits + 7) / 8);
    static const uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& p : kPasses) {
        const uint64_t cols = h.width > p[0] ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t rows = h.height > p[1] ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
        if (cols > 0) total += rows * (1 + (cols * bits + 7) / 8);
    }
    return total;
}

enum Stage { BeforeData, InData, AfterData };

struct Walk {
    explicit Walk(const PngHeader& header) : h(header), expected(UnpackedBytes(header)) {}
    const PngHeader& h;
    uint64_t expected;
    z_stream stream{};
    bool ended = false;
    Stage stage = BeforeData;
    int paletteEntries = 0;
    bool trns = false;
    uint8_t* out = nullptr;
    size_t used = 0;
};

void Append(Walk* w, const uint8_t* bytes, size_t n) {
    std::memcpy(w->out + w->used, bytes, n);
    w->used += n;
}

// Unpacks one IDAT's data into a scratch window, only counting: the
// stream must not unpack past the stated rows, nor its chunk go on after
// its end.
ImageResult Unpack(Walk* w, const uint8_t* body, uint32_t length) {
    w->stream.next_in = body;
    w->stream.avail_in = length;
    while (w->stream.avail_in > 0) {
        if (w->ended) return ImageDamaged;  // data after the stream's end
        uint8_t scratch[16384];
        w->stream.next_out = scratch;
        w->stream.avail_out = sizeof scratch;
        const int result = inflate(&w->stream, Z_NO_FLUSH);
        if (w->stream.total_out > w->expected) return ImageDamaged;
        if (result == Z_STREAM_END) w->ended = true;
        else if (result == Z_MEM_ERROR) return ImageNoMemory;
        else if (result != Z_OK) return ImageDamaged;
    }
    return ImageOk;
}

// PLTE: once, before the data, 1 to 256 entries, not for grey pictures;
// written out at 256 entries.
ImageResult TakePalette(Walk* w, const Chunk& c) {
    const bool grey = w->h.colourType == 0 || w->h.colourType == 4;
    if (grey || w->paletteEntries > 0 || w->stage != BeforeData) return ImageDamaged;
    if (c.length == 0 || c.length % 3 != 0 || c.length > 768) return ImageDamaged;
    w->paletteEntries = int(c.length / 3);
    uint8_t chunk[12 + 768] = {};
    PutBe32(chunk, 768);
    std::memcpy(chunk + 4, c.start + 4, 4 + c.length);
    PutBe32(chunk + 8 + 768, uint32_t(crc32(0, chunk + 4, 4 + 768)));
    Append(w, chunk, sizeof chunk);
    return ImageOk;
}

// tRNS: once, before the data; for a palette after PLTE, one alpha per
// entry at most; one grey or RGB sample for grey and RGB pictures; none
// for pictures with an alpha channel.
ImageResult TakeTransparency(Walk* w, const Chunk& c) {
    if (w->trns || w->stage != BeforeData) return ImageDamaged;
    const uint8_t type = w->h.colourType;
    const bool fits = type == 3   ? w->paletteEntries > 0 && c.length <= uint32_t(w->paletteEntries)
                      : type == 0 ? c.length == 2
                      : type == 2 ? c.length == 6
                                  : false;
    if (!fits) return ImageDamaged;
    w->trns = true;
    Append(w, c.start, 12 + size_t(c.length));
    return ImageOk;
}

ImageResult TakeData(Walk* w, const Chunk& c) {
    if (w->stage == AfterData) return ImageDamaged;  // IDAT chunks must follow one another
    if (w->h.colourType == 3 && w->paletteEntries == 0) return ImageDamaged;
    w->stage = InData;
    // Empty: nothing to unpack, and stb would copy from nowhere. After the
    // stream's end: left unread, as libpng leaves it.
    if (c.length == 0 || w->ended) return ImageOk;
    const ImageResult result = Unpack(w, c.start + 8, c.length);
    if (result == ImageOk) Append(w, c.start, 12 + size_t(c.length));
    return result;
}

ImageResult TakeEnd(Walk* w, const Chunk& c) {
    if (c.length != 0 || w->stage == BeforeData) return ImageDamaged;
    if (!w->ended || w->stream.total_out != w->expected) return ImageDamaged;
    Append(w, c.start, 12);
    return ImageOk;
}

// One chunk after IHDR; ImageOk to go on, and *end set at IEND.
ImageResult TakeChunk(Walk* w, const Chunk& c, bool* end) {
    if (c.type != kChunkIdat && w->stage == InData) w->stage = AfterData;
    switch (c.type) {
        case kChunkIhdr: return ImageDamaged;
        case kChunkPlte: return TakePalette(w, c);
        case kChunkTrns: return TakeTransparency(w, c);
        case kChunkIdat: return TakeData(w, c);
        case kChunkIend: *end = true; return TakeEnd(w, c);
        default: return IsCriticalChunk(c.type) ? ImageUnknownChunk : ImageOk;
    }
}

ImageResult WalkChunks(const uint8_t* data, size_t size, Walk* w) {
    Chunk c;
    ImageResult result = ReadChunk(data, size, 8, &c);  // IHDR
    if (result != ImageOk) return result;
    if (!HeaderDefined(w->h)) return ImageDamaged;
    Append(w, data, 8 + 12 + 13);
    bool end = false;
    for (size_t at = 8 + 12 + 13; result == ImageOk && !end; at += 12 + size_t(c.length)) {
        result = ReadChunk(data, size, at, &c);
        if (result == ImageOk) result = TakeChunk(w, c, &end);
    }
    return result;
}

}  // namespace

ImageResult CheckPng(const uint8_t* data, size_t size, const PngHeader& header, uint8_t** checked,
                     size_t* checkedSize) {
    *checked = nullptr;
    *checkedSize = 0;
    Walk w(header);
    // Only PLTE grows, by at most 768 bytes; every other chunk is copied
    // whole or left out.
    w.out = static_cast<uint8_t*>(std::malloc(size + 768));
    if (w.out == nullptr) return ImageNoMemory;
    if (inflateInit(&w.stream) != Z_OK) {
        std::free(w.out);
        return ImageNoMemory;
    }
    const ImageResult result = WalkChunks(data, size, &w);
    inflateEnd(&w.stream);
    if (result != ImageOk) {
        std::free(w.out);
        return result;
    }
    *checked = w.out;
    *checkedSize = w.used;
    return ImageOk;
}
