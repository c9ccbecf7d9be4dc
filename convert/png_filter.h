// PNG's row filters (filter method 0) over 8-bit RGB or RGBA rows, and the
// choice of one filter for a whole picture. A filter is chosen per picture,
// not per row: pictures decoded from 16-bit texels hold few distinct
// values in each channel, which None leaves as repeats that deflate finds,
// while the differences the other filters make scatter them; pictures of
// smooth 8-bit gradients want Sub, Up or Paeth instead.
#pragma once

#include <cstddef>
#include <cstdint>

enum PngFilter {
    PngFilterNone = 0,
    PngFilterSub = 1,
    PngFilterUp = 2,
    PngFilterAverage = 3,
    PngFilterPaeth = 4,
    // Each row its own filter, the one whose bytes, read as signed, sum
    // to the least magnitude (libpng's and stb_image_write's heuristic).
    PngFilterAdaptive = 5,
};
enum : int { kPngFilterChoices = 6 };

// The picture's samples as PNG rows take them: the first `channels` bytes
// of each pixel's `stride` bytes (RGB or RGBA of RGBA pixels at 4; rows of
// packed indices as 1 channel of 1 byte, `width` being the row's bytes).
// A filter works on whole bytes: its `channels` are the bytes a pixel
// takes, at least 1.
struct PngPixels {
    const uint8_t* samples;
    int width, height, channels, stride;
};

// Rows [first, first + count) filtered: each a filter byte, then
// width x channels bytes. In a buffer taken with malloc, the caller's to
// free; *bytes is its size. Null when memory runs out.
uint8_t* FilterPngRows(const PngPixels& pixels, PngFilter filter, int first, int count, size_t* bytes);

// The filter under which the picture compresses smallest at `level`,
// judged on a sample of bands of rows so that choosing costs a small part
// of compressing. None when nothing can be judged.
PngFilter ChoosePngFilter(const PngPixels& pixels, int level);
