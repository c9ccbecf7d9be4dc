// PNG files to and from memory, and the reading back of the bitmaps
// kestrane-convert writes, for images of 8-bit red, green, blue and alpha.
//
// PNG is written here, its rows filtered by convert/png_filter.h and
// compressed by convert/png_deflate.h (libdeflate, or zlib in the static
// 32-bit Windows build): the same code in both builds but the compressor. PNG
// reading goes through libpng, or in the Windows build through stb_image
// behind a check of every chunk (convert/png_read.h). Every size taken from
// a file is checked against the limits below before anything is allocated,
// and no file can make the reader take more memory than its stated image
// needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/png_deflate.h"

// Sides of 1 to 65535 (a texture's own 16-bit limit) and at most 64 Mi
// pixels, that is 256 MiB of RGBA, for every image written or read.
enum : uint32_t { kImageMaxSide = 65535, kImageMaxPixels = 64u << 20 };

bool ImageSizeAllowed(int64_t width, int64_t height);

// Encodes width x height pixels of 4 bytes (red, green, blue, alpha; top
// row first, rows packed) as PNG whose pixels decode to exactly those bytes.
// Images of at most 256 colours are written indexed (colour type 3, at 1, 2,
// 4 or 8 bits an index, PLTE plus tRNS when any alpha is below 255), as
// ImageMagick does: for index textures and codebooks that is a half or less
// of the size of RGB. Others are 8 bits a channel, colour type 6 (RGBA), or
// 2 (RGB) when every alpha is 255, their rows under the one filter that
// compresses the picture best (ChoosePngFilter). `level` is the
// compression's, from kPngLevelFastest to kPngLevelSmallest; only the
// bytes change with it, never the pixels. On success *png holds *size bytes
// taken with malloc, the caller's to free(). Returns false with *png null
// when ImageSizeAllowed says no, the settings are out of range or memory
// runs out.
struct PngSettings {
    int level = kPngLevelDefault;  // kPngLevelFastest to kPngLevelSmallest
    int filter = -1;               // a PngFilter (convert/png_filter.h) for every row; -1: chosen
    // Called, when set, once the pixels are read for the last time (before
    // the rows are compressed), so that a caller can free them then: the
    // filtered rows and the compressed ones then never sit beside them.
    void (*pixelsRead)(void* context) = nullptr;
    void* pixelsReadContext = nullptr;
};
bool EncodePng(const uint8_t* rgba, int width, int height, uint8_t** png, size_t* size,
               const PngSettings& settings = PngSettings());

// An image read back: width x height pixels of 4 bytes as above, in a
// buffer taken with malloc and owned by the caller (FreeRgbaImage).
struct RgbaImage {
    int width = 0;
    int height = 0;
    // 4 or 8 for a bitmap of raw indices without colour table, whose grey
    // levels are index * 17 (4-bit) or the index (8-bit); 0 otherwise.
    int indexBits = 0;
    uint8_t* rgba = nullptr;
};

enum ImageResult {
    ImageOk,
    ImageUnknownFormat,  // neither the PNG signature nor "BM" nor a TGA header
    ImageEmpty,          // a side of 0
    ImageTooLarge,       // beyond the limits above
    ImageEndsEarly,      // a chunk or the pixel rows run past the end
    ImageUnsupported,    // a bitmap other than uncompressed 24-bit or table-less 4/8-bit
    ImageDamaged,        // inconsistent headers or PNG data that does not decode
    ImageUnknownChunk,   // a critical PNG chunk beyond IHDR, PLTE, IDAT and IEND
    ImageNoMemory,
    ImageUnsupportedTga,  // a TGA other than 24/32-bit true colour or 8-bit grey
};

// A short plain-words reason, for messages such as "FILE: REASON".
const char* ImageResultText(ImageResult result);

// Reads a PNG (any standard colour type and depth, turned into 8-bit RGBA;
// 16-bit channels keep their high byte; every CRC checked) or an uncompressed bitmap of
// 24 bits (alpha 255) or of 4 or 8 bits without colour table, as
// kestrane-convert writes them (grey levels, see indexBits), bottom-up or
// top-down, or a TGA (convert/tga_read.h). Only ImageOk leaves a buffer in *out; on any other result *out
// is empty. The bytes are only read, never past `size`.
ImageResult ReadImage(const uint8_t* data, size_t size, RgbaImage* out);

// The bytes of a picture file past its first ones, in order: each call
// fills `out` with the next `count` bytes; false when they are not all
// there or cannot be read.
struct ImageStream {
    bool (*next)(void* context, uint8_t* out, size_t count);
    void* context;
};

// ReadImage of a file of `size` bytes whose first `headSize` are `head`, the
// rest taken from `rest` as they are needed: a PNG's as libpng decodes it,
// so that the file is never held beside its pixels (a 16-bit picture's is
// up to twice their size); other kinds are read whole, then decoded.
ImageResult ReadImageStream(const uint8_t* head, size_t headSize, uint64_t size, const ImageStream& rest,
                            RgbaImage* out);

// Whether the first `size` bytes may begin a picture of a kind ReadImage
// reads, as far as they go: PNG's signature, a bitmap's "BM", or a TGA
// header (MayBeginTga, convert/tga_read.h). A stream whose first bytes
// fail this is refused before the rest is read.
bool StartsPicture(const uint8_t* data, size_t size);

// The sides the header of a picture ReadImage reads states (a PNG's IHDR
// comes first or the file is refused; a bitmap's negative height means
// top-down rows), so that a caller can refuse a picture before its pixels
// are unpacked. False when the header cannot tell or states sizes ReadImage
// refuses: ReadImage then gives the reason.
bool StatedImageSize(const uint8_t* data, size_t size, int* width, int* height);

// Frees the pixels and empties *image; safe on an empty image.
void FreeRgbaImage(RgbaImage* image);
