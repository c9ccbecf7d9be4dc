// The viewer's bitmap: a 14-byte file header, a 40-byte info header and the
// pixel rows, bottom-up, with no colour table at any depth.
#pragma once

#include <cstdint>

#include "convert/failure.h"
#include "decode/decode.h"
#include "platform/platform.h"

// kBitmapHeaderBytes and kMaxImageBytes, the bitmap's size limits, are
// decode/decode.h's (BitmapSizeAllowed).

// Sets all eleven fields from PixelFormat, width and height. biSizeImage is
// the low 32 bits of ImageSizeBytes; callers refuse headers beyond
// kMaxImageBytes first.
void BuildBitmapInfo(BITMAPINFOHEADER* info, const TextureHeader* header);
uint64_t ImageSizeBytes(const TextureHeader* header);

// The 14-byte file header and the 40-byte info header as the file holds
// them: kBitmapHeaderBytes bytes into `out`.
void SerialiseBitmapHeaders(uint8_t* out, const BITMAPINFOHEADER& info);

// Writes a bitmap file whole through ReplaceFileWith (convert/replace_file.h):
// a failure leaves `output` as it was. Returns ConvertOk or ConvertCannotWrite.
ConvertResult WriteBitmapFile(LPCWSTR output, const BITMAPINFOHEADER& info, const uint8_t* pixels);
