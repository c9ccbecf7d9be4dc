// Thumbnails: an 8-bit RGBA image reduced so that its longer side is at
// most a given length, its aspect ratio kept and never enlarged.
//
// The reduction is an area average: every thumbnail pixel is the mean of
// the source area it covers, source pixels cut by its edges counting with
// the part that lies inside. Colours are averaged weighted by their alpha
// (premultiplied), so the colour under a see-through texel, which nobody
// sees, does not darken or tint the visible ones next to it.
#pragma once

#include <cstdint>
#include <vector>

// Rows top first, 4 bytes a pixel: red, green, blue, alpha (not
// premultiplied), no padding between rows.
struct ThumbnailImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Sides of at most this many pixels are accepted, as source and as limit.
const int kThumbnailMaxSide = 32767;

// The thumbnail's size: the longer side min(maxSide, longer), the shorter
// one scaled alike and rounded, at least 1. Returns false for sides or a
// limit outside 1 to kThumbnailMaxSide.
bool ThumbnailSize(int width, int height, int maxSide, int* thumbWidth, int* thumbHeight);

// Writes the thumbnail of `rgba` (width * height * 4 bytes) into *out. An
// image that already fits is copied unchanged. Returns false, leaving *out
// empty, for sizes ThumbnailSize refuses.
bool MakeThumbnail(const uint8_t* rgba, int width, int height, int maxSide, ThumbnailImage* out);
