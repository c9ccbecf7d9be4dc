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

// Thumbnail sides, and the SIZE asked for, are at most this many pixels.
const int kThumbnailMaxSide = 32767;
// Source sides are at most this many: every side a texture header can state.
const int kThumbnailMaxSourceSide = 65535;

// The thumbnail's size: the longer side min(maxSide, longer), the shorter
// one scaled alike and rounded, at least 1. Returns false for source sides
// outside 1 to kThumbnailMaxSourceSide or a limit outside 1 to
// kThumbnailMaxSide.
bool ThumbnailSize(int width, int height, int maxSide, int* thumbWidth, int* thumbHeight);

// How one source row or column falls on the thumbnail's: the part `first`
// in thumbnail row or column `index`, the rest, `second`, in index + 1.
struct ThumbnailShare {
    int index;
    uint16_t first;
    uint16_t second;
};

// The reduction fed a band of source rows at a time, so that a large image
// need never be held whole: Start, AddRows until every row is in, Finish.
// It holds two rows of sums and the thumbnail itself.
class ThumbnailReducer {
public:
    // False, and nothing to add, for sizes ThumbnailSize refuses.
    bool Start(int width, int height, int maxSide);
    // The next `rows` source rows, top first, width * 4 bytes each. Rows
    // past the source's height are ignored.
    void AddRows(const uint8_t* rgba, int rows);
    // Moves the thumbnail into *out once every source row is in; false,
    // leaving *out empty, before that or after a failed Start.
    bool Finish(ThumbnailImage* out);

private:
    int width_ = 0, height_ = 0, next_ = 0;  // next_: source rows added so far
    bool copy_ = false;                      // the image already fits
    ThumbnailImage image_;
    std::vector<ThumbnailShare> rows_, columns_;
    std::vector<uint32_t> current_, following_;
    std::vector<uint64_t> scratch_;
};

// Writes the thumbnail of `rgba` (width * height * 4 bytes) into *out. An
// image that already fits is copied unchanged. Returns false, leaving *out
// empty, for sizes ThumbnailSize refuses.
bool MakeThumbnail(const uint8_t* rgba, int width, int height, int maxSide, ThumbnailImage* out);
