// kestrane-convert's PNG output: a texture file to a PNG of its texels at
// full range with their own alpha, index textures through a palette, and
// thumbnails of it. The bitmap path (convert/convert.h) is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/platform.h"

class PaletteCache;

struct PngRequest {
    LPCWSTR input = nullptr;
    LPCWSTR output = nullptr;       // "-" writes to standard output
    LPCWSTR palette = nullptr;      // null: the .pvp beside the input, if any
    uint32_t bank = 0;              // index + 16 bank (4-bit) or + 256 bank (8-bit)
    bool opaque = false;            // every alpha 255
    int thumbnailSide = 0;          // > 0: no side longer than this, never enlarged
    PaletteCache* palettes = nullptr;  // a run's palettes, read once; null: read here
    std::string name;               // what messages call the texture; empty: input's name
};

// What a conversion says on standard error: at most one failure line, and
// notes (no palette found, indices past the palette's end). Each line is
// "FILE: TEXT", FILE being the texture or the palette it concerns. `kind`
// tells failures apart (the palette's ConvertBadPalette from the output's
// ConvertCannotWrite, say); the text is only ever printed.
struct PngReport {
    ConvertResult kind = ConvertOk;  // ConvertOk when nothing failed
    std::string failure;
    std::vector<std::string> notes;
};

// The palette kestrane-convert uses for `input` without --palette: the file
// of the same name with the extension ".pvp" in any case, when one exists.
// Empty when none does.
std::wstring PaletteBesideTexture(const std::wstring& input);

// Converts request.input. Returns false with report->failure set when the
// texture or its palette cannot be read or the PNG cannot be written; the
// output is then untouched (a file is only ever replaced whole).
bool ConvertTextureToPng(const PngRequest& request, PngReport* report);

// The same for a texture already in memory (a block found inside another
// file, say): `file` holds the texture, from its GBIX or PVRT, and
// request.input only names it in messages and beside-palette lookups.
bool ConvertTextureBytesToPng(const PngRequest& request, const uint8_t* file, DWORD length,
                              PngReport* report);

// The bitmap kestrane-convert writes to a file (keyed unless `opaque`),
// written to standard output instead.
bool ConvertTextureToStandardBitmap(LPCWSTR input, bool opaque, PngReport* report);

// Writes bytes to standard output in binary mode; false when that fails.
bool WriteStandardOutput(const void* data, size_t size);
