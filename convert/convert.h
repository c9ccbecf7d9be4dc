// Kestrane texture conversion: a PVR texture file in, an uncompressed
// bottom-up Windows bitmap out, as the viewer shows it.
//
// The conversion (convert/pipeline.h) reads the whole file, steps over an
// optional "GBIX" block (its 32-bit body length at offset 4), requires
// "PVRT" behind it, asks decode/ for the texture's plan (which checks that
// both decoding passes stay inside the file and inside the decoders'
// limits), takes the bitmap's buffer, decodes the image into it, keyed or
// opaque, and writes the bitmap (convert/bitmap.h). Bytes no decoder writes
// (row fill, layouts without a decoder) come out as 0, never as heap
// contents. This header keeps the forms that callers outside the pipeline
// use, each a thin wrapper of its steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/bitmap.h"
#include "convert/display.h"
#include "convert/failure.h"
#include "convert/file_bytes.h"
#include "decode/decode.h"
#include "platform/platform.h"

// The "PVRT" header behind an optional "GBIX" block at offset 0, as
// LocateTexture (decode/format.h) finds it, or null when there is none
// inside the file's `length` bytes.
const TextureHeader* LocateTextureHeader(const uint8_t* file, size_t length);
// A reader that does not hold the file finds the header in two steps:
// TextureHeaderOffset and IsPvrtMagic (decode/format.h).

// Converts a texture held in memory. On ConvertOk, *info describes the
// bitmap and *pixels holds its biSizeImage bytes of rows, taken with
// LocalAlloc and owned by the caller (LocalFree). On failure *pixels is null
// and nothing is left allocated. The file bytes are only read.
ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels);

// File to file, the bitmap replacing `output` whole. Every failure leaves
// an existing output file exactly as it was. Takes its buffers and gives
// them back, as the viewer's one conversion does.
ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey);
