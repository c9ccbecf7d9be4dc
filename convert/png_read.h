// The PNG half of ReadImage (convert/png.h). convert/png.cpp checks the
// signature and IHDR and hands the rest to one of two readers, picked by
// the build: Debian's libpng, made for untrusted files and linked
// dynamically so its security updates reach users (png_read_libpng.cpp),
// or, in the Windows build, where no such library is at hand, stb_image
// fed only the chunks a check of the project's own has passed
// (png_read_stb.cpp over png_check.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/png.h"

// The fields of IHDR, read from the file's first chunk.
struct PngHeader {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
};

// The chunk types the readers know, as the four bytes read big-endian.
enum : uint32_t {
    kChunkIhdr = 0x49484452u,
    kChunkPlte = 0x504C5445u,
    kChunkIdat = 0x49444154u,
    kChunkIend = 0x49454E44u,
    kChunkTrns = 0x74524E53u,
};

// A chunk a reader must understand to show the picture: its first letter
// is upper case (bit 5 of the first byte clear).
inline bool IsCriticalChunk(uint32_t type) { return (type & 0x20000000u) == 0; }
inline bool IsKnownCriticalChunk(uint32_t type) {
    return type == kChunkIhdr || type == kChunkPlte || type == kChunkIdat || type == kChunkIend;
}

// Reads the whole PNG at data (size bytes, signature included) whose IHDR
// is `header`, already within the limits, into *out. Only ImageOk leaves
// pixels in *out; the bytes are only read, never past `size`.
ImageResult ReadPngPixels(const uint8_t* data, size_t size, const PngHeader& header, RgbaImage* out);

// ReadPngPixels of a file of `size` bytes whose first `headSize` are `head`
// and whose rest `rest` gives in order (convert/png.h's ImageStream): libpng
// takes them as it decodes, holding none; stb_image has them read whole.
ImageResult ReadPngPixelsStream(const uint8_t* head, size_t headSize, uint64_t size, const ImageStream& rest,
                                const PngHeader& header, RgbaImage* out);
