// A texture's plan refused, in words a message gives after the file's
// name: the kind's own words, then the value and the limit it passes, as
// the encoder states its own limits.
#pragma once

#include <string>

#include "convert/failure.h"
#include "decode/decode.h"

// The detail of libkestrane's refusal of the bitmap, KESTRANE_ERROR_OUTSIDE_LIMITS
// or KESTRANE_ERROR_TOO_LARGE ("dimensions not supported by its layout:
// 2048 x 2048 is beyond the twiddled layouts' 1024 x 1024"), or of a PNG's
// ConvertUnsupported or ConvertTooLarge (PngRefusalDetail); the status's
// or kind's words alone where the plan shows no limit passed.
std::string BitmapRefusalDetail(const TexturePlan& plan, kestrane_status status);
std::string PngRefusalDetail(const TexturePlan& plan, ConvertResult kind);

// "PixelFormat 1 (RGB 5-6-5)"; the number alone for a code without a
// meaning.
std::string PixelFormatText(int pixelFormat);
