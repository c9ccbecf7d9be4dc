// Thumbnails of textures read piece by piece: the header first, then only
// the bytes of the picture the thumbnail is made from, so that no file is
// read whole, however long it is, and no large image is decoded whole.
//
// The picture: for a square texture with a mip chain whose side is a power
// of two, the smallest stored level that is at least SIZE on a side (the
// full image when no level is); for every other texture, the full image.
// A level of side n lies where the full image of the same texture n wide
// would: the chain of a texture n wide is the start of every longer one.
// Every picture goes to the reduction in bands of rows: linear images, and
// those whose layout decodes nothing (opaque black), read a band's bytes at
// a time; the others, whose texels a band of rows scatters, read their
// bytes whole (at most 2 MiB and a codebook) and decode one band at a time.
// The picture is then area-averaged down to the thumbnail (convert/thumbnail.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/convert.h"
#include "convert/thumbnail.h"
#include "decode/palette.h"

// Where a texture's bytes are: an open file, or bytes in memory.
struct TextureReader {
    TextureReader() = default;
    TextureReader(const TextureReader&) = delete;
    TextureReader& operator=(const TextureReader&) = delete;
    ~TextureReader();
    // Copies bytes [at, at + count) into `out`; false when they are not all
    // there or cannot be read.
    bool Read(uint64_t at, void* out, size_t count);

    HANDLE file = INVALID_HANDLE_VALUE;  // closed with the reader when it owns it
    bool ownsFile = true;
    const uint8_t* memory = nullptr;     // used when there is no file
    uint64_t length = 0;
    // Of a failed open, measure or read: what a message says after the
    // file's name (SystemDetail, FileSizeDetail).
    std::string detail;
};

// Opens `path` for reading. Files of 2 GiB or more are refused
// (ConvertTooLarge), as the conversion refuses them.
ConvertResult OpenTextureReader(LPCWSTR path, TextureReader* reader);
// The same for a file already open for reading, which stays the caller's.
ConvertResult UseTextureHandle(HANDLE file, TextureReader* reader);

struct TextureHead {
    TextureHeader header;
    uint64_t at = 0;         // the header's first byte
    uint64_t available = 0;  // the bytes from there to the end
    TexturePlan plan;        // against `available`
};

// Reads the header behind an optional "GBIX" block, and nothing else, and
// plans the texture. ConvertNotTexture when there is no header,
// ConvertCannotRead when reading fails; the plan's verdict is the caller's.
ConvertResult ReadTextureHead(TextureReader* reader, TextureHead* head);

// The thumbnail of a texture whose plan fits, no side longer than maxSide:
// index textures through `colours` (null: grey), every alpha 255 when
// `opaque`. *missing counts the texels of the picture read whose index lay
// past the palette. ConvertUnsupported for a maxSide outside 1 to
// kThumbnailMaxSide; the output is empty on any failure.
ConvertResult MakeTextureThumbnail(TextureReader* reader, const TextureHead& head, int maxSide,
                                   const IndexColours* colours, bool opaque, ThumbnailImage* out,
                                   uint64_t* missing);
