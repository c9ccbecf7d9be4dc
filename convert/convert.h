// Kestrane texture conversion: a PVR texture file in, an uncompressed
// bottom-up Windows bitmap out.
//
// The conversion reads the whole file, steps over an optional "GBIX" block
// (its 32-bit body length at offset 4), requires "PVRT" behind it, asks
// decode/ for the texture's plan (which checks that both decoding passes
// stay inside the file and inside the decoders' limits), takes the bitmap's
// buffer, decodes the image into it, keyed or opaque, and writes the
// bitmap: a 14-byte file header, a 40-byte info header and the pixel rows,
// with no colour table at any depth. Bytes no decoder writes (row fill,
// layouts without a decoder) come out as 0, never as heap contents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode.h"
#include "platform/platform.h"

// Path of the texture to show; set by the viewer before its window exists.
extern LPWSTR g_SourcePath;

enum ConvertResult {
    ConvertOk,
    ConvertCannotOpen,     // the source cannot be opened
    ConvertCannotRead,     // its length cannot be had, or reading it failed
    ConvertTooLarge,       // file of 2 GiB or more, or an image beyond 32 bits
    ConvertNotTexture,     // no "PVRT" header where one must be
    ConvertTruncated,      // the data ends before the texture does
    ConvertUnsupported,    // dimensions outside what the layout's decoder handles
    ConvertNoMemory,       // a buffer cannot be had
    ConvertCannotWrite,    // the output cannot be created or written
};

// A short plain-words reason, for messages such as "FILE: REASON".
const char* ConvertResultText(ConvertResult result);

// Sets all eleven fields from PixelFormat, width and height. biSizeImage is
// the low 32 bits of ImageSizeBytes; callers refuse headers where they differ.
void BuildBitmapInfo(BITMAPINFOHEADER* info, const TextureHeader* header);
uint64_t ImageSizeBytes(const TextureHeader* header);

// Converts a texture held in memory. On ConvertOk, *info describes the
// bitmap and *pixels holds its biSizeImage bytes of rows, taken with
// LocalAlloc and owned by the caller (LocalFree). On failure *pixels is null
// and nothing is left allocated. The file bytes are only read.
ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels);

// Writes a bitmap file with CREATE_ALWAYS and no sharing. A failed write
// removes the partial file. Returns ConvertOk or ConvertCannotWrite.
ConvertResult WriteBitmapFile(LPCWSTR output, const BITMAPINFOHEADER& info, const uint8_t* pixels);

// File to file. Every failure before the output is created leaves an
// existing output file exactly as it was.
ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey);

// The viewer's conversion: g_SourcePath to "out.bmp" in the current
// directory, with the colour key unless built as kestrane-opaque. Shows the
// "INVALID" box, with the path as its text, when the source cannot be
// opened; every other failure is silent. Returns 0 on success, -1 on failure.
int ConvertTexture();
