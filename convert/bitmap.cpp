// The bitmap info header and the writing of the bitmap file.

#include "convert/bitmap.h"

#include "convert/replace_file.h"
#include "decode/endian.h"

namespace {

// Describes a texture's image as a bitmap, lays the two headers out as 54 bytes, and writes them
// and the pixel rows as one file. BuildBitmapInfo has to run first: the biSizeImage it sets
// decides both the size recorded in the file and how many bytes are taken from the caller's
// pixels.
enum { kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kPixelOffset = 54 };

// The records are serialised field by field, little-endian, so the file
// does not depend on the compiler's packing or the machine's byte order.
void SerialiseFileHeader(uint8_t* out, uint32_t sizeImage) {
    out[0] = 'B';
    out[1] = 'M';
    // The size of the whole file: 64 x 64 texels at 24 bits make 12288 bytes of rows, so 12342 is
    // stored.
    WriteLe32(out + 2, kPixelOffset + sizeImage);
    WriteLe16(out + 6, 0);
    WriteLe16(out + 8, 0);
    WriteLe32(out + 10, kPixelOffset);
}

void SerialiseInfoHeader(uint8_t* out, const BITMAPINFOHEADER& info) {
    WriteLe32(out + 0, info.biSize);
    WriteLe32(out + 4, uint32_t(info.biWidth));
    WriteLe32(out + 8, uint32_t(info.biHeight));
    WriteLe16(out + 12, info.biPlanes);
    WriteLe16(out + 14, info.biBitCount);
    WriteLe32(out + 16, info.biCompression);
    WriteLe32(out + 20, info.biSizeImage);
    WriteLe32(out + 24, uint32_t(info.biXPelsPerMeter));
    WriteLe32(out + 28, uint32_t(info.biYPelsPerMeter));
    WriteLe32(out + 32, info.biClrUsed);
    WriteLe32(out + 36, info.biClrImportant);
}

}  // namespace

uint64_t ImageSizeBytes(const TextureHeader* header) {
    const int bits = BitsPerPixel(HeaderPixelFormat(header));
    // Multiplied in 64 bits, so an oversized image shows its true size to a limit check instead of
    // a wrapped one.
    return RowStride(bits, HeaderWidth(header)) * uint64_t(HeaderHeight(header));
}

void BuildBitmapInfo(BITMAPINFOHEADER* info, const TextureHeader* header) {
    info->biSize = kInfoHeaderBytes;
    info->biWidth = HeaderWidth(header);
    // A positive height is what marks the rows as bottom-up.
    info->biHeight = HeaderHeight(header);
    info->biPlanes = 1;
    info->biBitCount = WORD(BitsPerPixel(HeaderPixelFormat(header)));
    info->biCompression = BI_RGB;
    info->biSizeImage = DWORD(ImageSizeBytes(header));
    info->biXPelsPerMeter = 0;
    info->biYPelsPerMeter = 0;
    info->biClrUsed = 0;
    info->biClrImportant = 0;
}

void SerialiseBitmapHeaders(uint8_t* out, const BITMAPINFOHEADER& info) {
    SerialiseFileHeader(out, info.biSizeImage);
    SerialiseInfoHeader(out + kFileHeaderBytes, info);
}

ConvertResult WriteBitmapFile(LPCWSTR output, const BITMAPINFOHEADER& info, const uint8_t* pixels) {
    uint8_t headers[kPixelOffset];
    SerialiseBitmapHeaders(headers, info);
    const FilePart parts[] = {{headers, sizeof headers}, {pixels, info.biSizeImage}};
    return ReplaceFileWith(output, parts, 2) ? ConvertOk : ConvertCannotWrite;
}
