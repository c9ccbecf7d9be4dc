#include "platform/bmp_reader.h"

#include <new>

namespace {

const size_t kFileHeaderSize = 14;
const size_t kInfoHeaderSize = 40;

// A byte past the end reads as 0; callers decide where that is allowed.
struct ByteSource {
    const uint8_t* data;
    size_t size;
};

uint8_t ByteAt(const ByteSource& s, uint64_t offset) {
    return offset < s.size ? s.data[offset] : 0;
}

uint32_t U16At(const ByteSource& s, uint64_t offset) {
    return uint32_t(ByteAt(s, offset)) | uint32_t(ByteAt(s, offset + 1)) << 8;
}

uint32_t U32At(const ByteSource& s, uint64_t offset) {
    return U16At(s, offset) | U16At(s, offset + 2) << 16;
}

struct BitmapLayout {
    int width, height, bits;
    bool topDown;
    uint64_t tableOffset, tableEntries, pixelOffset, stride;
};

// The header fields that decide how the rows are read; false for any
// bitmap outside the supported kinds.
bool ReadLayout(const ByteSource& s, BitmapLayout* layout) {
    if (s.size < kFileHeaderSize + kInfoHeaderSize) return false;
    if (s.data[0] != 'B' || s.data[1] != 'M') return false;
    const uint32_t infoSize = U32At(s, 14);
    const auto width = int32_t(U32At(s, 18));
    const auto height = int32_t(U32At(s, 22));
    const uint32_t bits = U16At(s, 28);
    const uint32_t compression = U32At(s, 30);
    const uint32_t coloursUsed = U32At(s, 46);
    if (infoSize < kInfoHeaderSize || compression != 0) return false;
    if (bits != 24 && bits != 8 && bits != 4) return false;
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    if (width > kMaxBitmapSide || rows > uint64_t(kMaxBitmapSide) ||
        uint64_t(width) * rows > kMaxBitmapPixels)
        return false;
    layout->width = width;
    layout->height = height < 0 ? -height : height;
    layout->topDown = height < 0;
    layout->bits = int(bits);
    const uint64_t fullTable = bits == 24 ? 0 : uint64_t{1} << bits;
    layout->tableEntries = coloursUsed == 0 || coloursUsed > fullTable ? fullTable : coloursUsed;
    layout->tableOffset = kFileHeaderSize + uint64_t{infoSize};
    layout->pixelOffset = U32At(s, 10);
    layout->stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // The rows must be in the file: this also bounds the pixel count by
    // the file's size, so no small file can ask for a huge allocation.
    if (layout->pixelOffset > s.size) return false;
    return uint64_t(layout->height) <= (s.size - layout->pixelOffset) / layout->stride;
}

uint32_t TableColour(const ByteSource& s, const BitmapLayout& layout, uint32_t index) {
    if (index >= layout.tableEntries) return 0;
    const uint64_t at = layout.tableOffset + uint64_t{index} * 4;
    return uint32_t(ByteAt(s, at + 2)) << 16 | uint32_t(ByteAt(s, at + 1)) << 8 | ByteAt(s, at);
}

uint32_t PixelAt(const ByteSource& s, const BitmapLayout& layout, const uint8_t* row, int x) {
    if (layout.bits == 24) {
        const uint8_t* p = row + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    if (layout.bits == 8) return TableColour(s, layout, row[x]);
    const uint8_t pair = row[x / 2];  // the left pixel is in the high nibble
    return TableColour(s, layout, (x & 1) ? pair & 0x0Fu : uint32_t(pair) >> 4);
}

// Whole bytes, so the compiler makes one load of it on any byte order.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 24-bit row, four pixels (three little-endian words) at a time: the
// viewer loads a bitmap of millions of pixels before it shows anything.
void Row24(const uint8_t* row, int width, uint32_t* target) {
    int x = 0;
    for (; x + 4 <= width; x += 4, row += 12) {
        const uint32_t w[3] = {Le32(row), Le32(row + 4), Le32(row + 8)};
        target[x] = w[0] & 0xFFFFFFu;
        target[x + 1] = w[0] >> 24 | (w[1] & 0xFFFFu) << 8;
        target[x + 2] = w[1] >> 16 | (w[2] & 0xFFu) << 16;
        target[x + 3] = w[2] >> 8;
    }
    for (; x < width; ++x, row += 3) target[x] = uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
}

}  // namespace

bool ParseBitmapFile(const uint8_t* data, size_t size, ParsedBitmap* out) {
    *out = ParsedBitmap();
    const ByteSource source{data, data == nullptr ? 0 : size};
    BitmapLayout layout;
    if (!ReadLayout(source, &layout)) return false;
    out->pixels.reset(new (std::nothrow) uint32_t[size_t(layout.width) * size_t(layout.height)]);
    if (out->pixels == nullptr) return false;
    for (int y = 0; y < layout.height; ++y) {
        const int fileRow = layout.topDown ? y : layout.height - 1 - y;
        const uint8_t* row = data + layout.pixelOffset + uint64_t(fileRow) * layout.stride;
        uint32_t* target = &out->pixels[size_t(y) * size_t(layout.width)];
        if (layout.bits == 24) Row24(row, layout.width, target);
        else
            for (int x = 0; x < layout.width; ++x) target[x] = PixelAt(source, layout, row, x);
    }
    out->width = layout.width;
    out->height = layout.height;
    return true;
}
