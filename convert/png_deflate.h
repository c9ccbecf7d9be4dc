// The zlib streams of PNG's IDAT, at a level from 1 (fastest) to 12
// (smallest). Linux builds compress through Debian's libdeflate, whose
// levels these are; the Windows build, for which Debian has no libdeflate,
// through zlib, which maps them onto its own 1 to 9
// (convert/png_deflate_zlib.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { kPngLevelFastest = 1, kPngLevelSmallest = 12, kPngLevelDefault = 6 };

// What the bytes are, for a compressor that tunes for them: rows after a
// PNG filter other than None hold small differences, others raw samples.
enum PngData { PngRawSamples, PngFilteredRows };

// A zlib stream of `length` bytes of `data`, in a buffer taken with malloc
// (the caller's to free), its size in *outLength. Null when the level is
// outside 1 to 12, the data is too long for one stream or memory runs out.
uint8_t* PngCompress(const uint8_t* data, size_t length, int level, PngData kind, size_t* outLength);
