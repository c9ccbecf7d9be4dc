// One conversion, in four steps, whatever asks for it (kestrane-convert's
// single file, batch, scan and thumbnail, and the viewer's "out.bmp"):
//
//   load    the texture's bytes (a file by name, an open file, or bytes in
//           memory), read whole within kMaxTextureFileBytes, then the header
//           behind an optional "GBIX" block, then its plan; a thumbnail
//           reads only the header and the picture it is made from
//           (convert/thumbnail_texture.h);
//   render  bitmap rows, keyed or opaque, as the viewer shows them; or RGBA
//           with the texels' own alpha, index textures through a palette
//           and bank, reduced when a thumbnail is asked for;
//   encode  BMP (the two headers before the rows, which are not copied) or
//           PNG, in memory;
//   sink    a file replaced whole (convert/replace_file.h), standard
//           output, or a caller's buffer.
//
// Each step fails with one ConvertFailure; nothing is written unless every
// step before the sink succeeded, and a file sink is never left damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/failure.h"
#include "convert/file_bytes.h"
#include "convert/png_deflate.h"
#include "decode/decode.h"
#include "platform/platform.h"

class PaletteCache;

// The picture formats an output can be written in.
enum ImageFormat { ImageBmp, ImagePng };
const wchar_t* ImageExtension(ImageFormat format);  // L"bmp", L"png"

enum ConvertSink { SinkFile, SinkStandardOutput, SinkBuffer };

struct ConvertRequest {
    // Load: bytes in memory when `bytes` is set (from the texture's GBIX or
    // PVRT on), else the open `handle` when there is one (it stays the
    // caller's), else the file `input`. `input` also finds the palette
    // beside the texture; `name` is what messages call it (empty: input).
    const uint8_t* bytes = nullptr;
    DWORD length = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    LPCWSTR input = nullptr;
    std::string name;

    // Render.
    ImageFormat format = ImageBmp;
    bool opaque = false;            // bitmap: no colour key; PNG: every alpha 255
    LPCWSTR palette = nullptr;      // PNG of index textures; null: the .pvp beside input
    uint32_t bank = 0;              // index + 16 bank (4-bit) or + 256 bank (8-bit)
    PaletteCache* palettes = nullptr;  // a run's palettes, each read once; null: read here
    int thumbnailSide = 0;          // > 0 with ImagePng: no side longer than this, never enlarged
    int mipLevel = 0;               // 0 the full image, 1 half its side (decode/mip_levels.h)

    // Encode.
    int pngLevel = kPngLevelDefault;  // ImagePng: 1 fastest to 12 smallest
    // A texture whose texels have no decoder: false writes its black picture
    // with a warning note, true fails with ConvertNotDecoded instead.
    bool strictDecoding = false;

    // Sink.
    ConvertSink sink = SinkFile;
    LPCWSTR output = nullptr;               // SinkFile
    bool flushOutput = false;               // SinkFile: durable before RunConversion returns
    std::vector<uint8_t>* buffer = nullptr;  // SinkBuffer: the whole output, appended

    // The file and colour buffers, kept from one conversion to the next;
    // null: taken here and given back.
    ConvertBlocks* blocks = nullptr;
};

// What a conversion has to say: at most one failure, and notes (no palette
// found, indices past the palette's end) as lines "FILE: TEXT".
struct ConvertOutcome {
    ConvertFailure failure;  // kind ConvertOk when it converted
    std::vector<std::string> notes;
    bool undecoded = false;  // the texels have no decoder (warned, or failed when strict)
};

// Runs the four steps; returns outcome->failure.kind. The output is untouched
// on any failure before the sink, and a file sink replaces it whole or not
// at all.
ConvertResult RunConversion(const ConvertRequest& request, ConvertOutcome* outcome);

// The texture's header and plan in bytes held in memory.
struct LoadedTexture {
    const TextureHeader* header = nullptr;
    size_t bytes = 0;  // from the header to the end of the file
    TexturePlan plan;
};
// ConvertNotTexture when there is no header where one must be.
ConvertResult LocateLoadedTexture(const uint8_t* file, size_t length, LoadedTexture* texture);

// The render step of a bitmap: the rows into *colour (HoldBlock), *info
// describing them. Refuses sizes bfSize cannot state and rows beyond
// kMaxImageBytes before any buffer is taken.
ConvertResult RenderBitmap(const LoadedTexture& texture, bool applyColourKey, BITMAPINFOHEADER* info,
                           uint8_t** colour, size_t* held);
