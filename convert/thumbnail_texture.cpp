#include "convert/thumbnail_texture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decode/endian.h"
#include "decode/rgba_image.h"

namespace {

// About this many bytes of RGBA a band of rows holds.
constexpr size_t kBandBytes = size_t{1} << 20;

// The picture the thumbnail is made from: the texture or one of its levels,
// with the header that plans it as a texture of its own.
struct Picture {
    TextureHeader header;
    TexturePlan plan;
};

TextureHeader Reshaped(const TextureHeader& header, int width, int height) {
    TextureHeader out = header;
    WriteLe16(out.width, uint32_t(width));
    WriteLe16(out.height, uint32_t(height));
    return out;
}

// A chain whose elements are not the image's texels (a chain of 16-bit
// texels before 8-bit indices, say) holds no levels of that image.
bool ChainHoldsLevels(const TexturePlan& plan) {
    switch (plan.dataFormat) {
    case DataTwiddledMips16:
    case DataVqMips:
    case DataSmallVqMips: return plan.texels == TexelsColour16 || plan.texels == TexelsYuv422;
    case DataTwiddledMips4: return plan.texels == TexelsIndex4;
    case DataTwiddledMips8: return plan.texels == TexelsIndex8;
    default: return false;
    }
}

Picture ChoosePicture(const TextureHead& head, int maxSide) {
    Picture picture = {head.header, head.plan};
    const int side = head.plan.width;
    if (!ChainHoldsLevels(head.plan) || side != head.plan.height || (side & (side - 1)) != 0)
        return picture;
    for (int level = side / 2; level >= maxSide && level >= 1; level /= 2) {
        const TextureHeader header = Reshaped(head.header, level, level);
        const TexturePlan plan = PlanTexture(&header, head.available);
        // A level the decoder cannot take (4-bit indices 1 wide) ends the search.
        if (plan.check != TextureFits || plan.pass[ColourPass].action != PassDecodes) break;
        picture = {header, plan};
    }
    return picture;
}

void MakeOpaque(Rgba* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) pixels[i].a = 255;
}

// Rows a band holds: about kBandBytes of RGBA, an even number so that a
// band of a vector-quantised picture holds whole rows of blocks.
int BandRows(int width, int height) {
    const size_t fit = kBandBytes / (4 * size_t(width));
    return int(std::min<size_t>(size_t(height), std::max<size_t>(2, fit & ~size_t{1})));
}

void AddBand(Rgba* pixels, int width, int rows, bool opaque, ThumbnailReducer* reducer) {
    if (opaque) MakeOpaque(pixels, size_t(width) * size_t(rows));
    reducer->AddRows(reinterpret_cast<const uint8_t*>(pixels), rows);
}

// Twiddled and vector-quantised texels of a band lie all over the picture,
// so its bytes are read whole, from the codebook on (the decoders' limits
// keep them to 2 MiB and a codebook), and decoded a band of rows at a time:
// the picture's RGBA, up to 16 MiB, is never held.
ConvertResult ReduceScattered(TextureReader* reader, const TextureHead& head, const Picture& picture,
                              const IndexColours* colours, bool opaque, ThumbnailReducer* reducer,
                              uint64_t* missing) {
    const size_t bytes = size_t(picture.plan.readEnd);
    const int width = picture.plan.width, height = picture.plan.height, rows = BandRows(width, height);
    const std::unique_ptr<uint8_t[]> texture(new (std::nothrow) uint8_t[bytes]);
    const std::unique_ptr<Rgba[]> pixels(new (std::nothrow) Rgba[size_t(width) * size_t(rows)]);
    if (!texture || !pixels) return ConvertNoMemory;
    std::memcpy(texture.get(), &picture.header, kTextureHeaderSize);
    if (!reader->Read(head.at + kTextureHeaderSize, texture.get() + kTextureHeaderSize,
                      bytes - kTextureHeaderSize))
        return ConvertCannotRead;
    const TextureHeader* header = reinterpret_cast<const TextureHeader*>(texture.get());
    const TexturePlan plan = PlanTexture(header, bytes);
    for (int y = 0; y < height; y += rows) {
        const int n = std::min(rows, height - y);
        *missing += DecodeRgbaRows(plan, header, colours, y, n, pixels.get());
        AddBand(pixels.get(), width, n, opaque, reducer);
    }
    return ConvertOk;
}

// A few rows at a time, each band planned as a texture of its own: linear
// rows lie one after the other, and a layout that decodes nothing reads
// nothing.
ConvertResult ReduceInBands(TextureReader* reader, const TextureHead& head, const Picture& picture,
                            const IndexColours* colours, bool opaque, ThumbnailReducer* reducer,
                            uint64_t* missing) {
    const int width = picture.plan.width, height = picture.plan.height, rows = BandRows(width, height);
    const bool reads = picture.plan.pass[ColourPass].action == PassDecodes;
    const size_t rowBytes = reads ? 2 * size_t(width) : 0;
    const size_t bytes = kTextureHeaderSize + rowBytes * size_t(rows);
    const std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[bytes]);
    const std::unique_ptr<Rgba[]> pixels(new (std::nothrow) Rgba[size_t(width) * size_t(rows)]);
    if (!band || !pixels) return ConvertNoMemory;
    const TextureHeader* header = reinterpret_cast<const TextureHeader*>(band.get());
    for (int y = 0; y < height; y += rows) {
        const int n = std::min(rows, height - y);
        const TextureHeader shape = Reshaped(picture.header, width, n);
        std::memcpy(band.get(), &shape, kTextureHeaderSize);
        const uint64_t from = head.at + picture.plan.layout.dataOffset + uint64_t(rowBytes) * uint64_t(y);
        // A layout that decodes nothing may name a data offset past the file's end.
        if (reads && !reader->Read(from, band.get() + kTextureHeaderSize, rowBytes * size_t(n)))
            return ConvertCannotRead;
        *missing += DecodeRgba(PlanTexture(header, kTextureHeaderSize + rowBytes * size_t(n)), header,
                               colours, pixels.get());
        AddBand(pixels.get(), width, n, opaque, reducer);
    }
    return ConvertOk;
}

ConvertResult Reduce(TextureReader* reader, const TextureHead& head, int maxSide,
                     const IndexColours* colours, bool opaque, ThumbnailImage* out, uint64_t* missing) {
    const Picture picture = ChoosePicture(head, maxSide);
    ThumbnailReducer reducer;
    if (!reducer.Start(picture.plan.width, picture.plan.height, maxSide)) return ConvertUnsupported;
    const bool scattered = picture.plan.layout.decoder != DecoderLinear &&
                           picture.plan.pass[ColourPass].action == PassDecodes;
    const ConvertResult result =
        scattered ? ReduceScattered(reader, head, picture, colours, opaque, &reducer, missing)
                  : ReduceInBands(reader, head, picture, colours, opaque, &reducer, missing);
    if (result != ConvertOk) return result;
    return reducer.Finish(out) ? ConvertOk : ConvertCannotRead;
}

// The file's length, with the conversion's bound on it.
ConvertResult MeasureTextureFile(TextureReader* reader) {
    DWORD high = 0;
    const DWORD low = GetFileSize(reader->file, &high);
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if (low == INVALID_FILE_SIZE && high == 0) {
        reader->detail = SystemDetail(ConvertCannotRead, GetLastError());
        return ConvertCannotRead;
    }
    if (high != 0 || low > kMaxTextureFileBytes) {
        reader->detail = TextureFileSizeDetail(uint64_t{high} << 32 | low);
        return ConvertTooLarge;
    }
    reader->length = low;
    return ConvertOk;
}

}  // namespace

TextureReader::~TextureReader() {
    if (file != INVALID_HANDLE_VALUE && ownsFile) CloseHandle(file);
}

bool TextureReader::Read(uint64_t at, void* out, size_t count) {
    if (at > length || count > length - at) return false;
    if (count == 0) return true;
    if (file == INVALID_HANDLE_VALUE) {
        std::memcpy(out, memory + at, count);
        return true;
    }
    LARGE_INTEGER position;
    position.QuadPart = int64_t(at);
    DWORD read = 0;
    SetLastError(0);  // a short read is no failure of the system's
    const bool whole = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
                       ReadFile(file, out, DWORD(count), &read, nullptr) && read == count;
    if (!whole) detail = SystemDetail(ConvertCannotRead, GetLastError());
    return whole;
}

ConvertResult OpenTextureReader(LPCWSTR path, TextureReader* reader) {
    reader->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader->file == INVALID_HANDLE_VALUE) {
        reader->detail = SystemDetail(ConvertCannotOpen, GetLastError());
        return ConvertCannotOpen;
    }
    reader->ownsFile = true;
    return MeasureTextureFile(reader);
}

ConvertResult UseTextureHandle(HANDLE file, TextureReader* reader) {
    reader->file = file;
    reader->ownsFile = false;
    return MeasureTextureFile(reader);
}

ConvertResult ReadTextureHead(TextureReader* reader, TextureHead* head) {
    uint8_t first[8] = {};
    const uint64_t firstBytes = std::min<uint64_t>(reader->length, sizeof first);
    if (!reader->Read(0, first, size_t(firstBytes))) return ConvertCannotRead;
    const uint64_t at = TextureHeaderOffset(first, firstBytes);
    if (at > reader->length || reader->length - at < kTextureHeaderSize) return ConvertNotTexture;
    if (!reader->Read(at, &head->header, kTextureHeaderSize)) return ConvertCannotRead;
    if (!IsPvrtMagic(head->header.magic)) return ConvertNotTexture;
    head->at = at;
    head->available = reader->length - at;
    head->plan = PlanTexture(&head->header, head->available);
    return ConvertOk;
}

ConvertResult MakeTextureThumbnail(TextureReader* reader, const TextureHead& head, int maxSide,
                                   const IndexColours* colours, bool opaque, ThumbnailImage* out,
                                   uint64_t* missing) {
    *out = ThumbnailImage();
    *missing = 0;
    try {
        return Reduce(reader, head, maxSide, colours, opaque, out, missing);
    } catch (const std::bad_alloc&) {
        *out = ThumbnailImage();
        return ConvertNoMemory;
    }
}
