// Area-averaging reduction, separable: source rows are added into the
// thumbnail row they fall in (a source row cut by a thumbnail row's edge
// goes into both, split by length), and each finished row is then reduced
// across in the same way. Only two rows of sums are held, so the source is
// read once, in order.
//
// The shares are whole numbers (below) and the sums are kept in integers,
// so the result does not depend on the order of additions: red, green and
// blue times alpha and 255 times alpha fit 16 bits, the sums down a
// thumbnail row 32 bits (at most 65535 * 65025, below 2^32, as the shares
// down one thumbnail row add up to the source's height), the sums across
// 64 bits.
#include "convert/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <utility>

// -DKESTRANE_THUMBNAIL_SSE2=0 builds the plain loops on x86 too, to test them.
#ifndef KESTRANE_THUMBNAIL_SSE2
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KESTRANE_THUMBNAIL_SSE2 1
#else
#define KESTRANE_THUMBNAIL_SSE2 0
#endif
#endif
#if KESTRANE_THUMBNAIL_SSE2
#include <emmintrin.h>
#endif

namespace {

// How one source pixel falls on the thumbnail's pixels (ThumbnailShare).
//
// Measured in units of 1 / (source * target) source pixels, source pixel
// i spans [i * target, (i + 1) * target) and thumbnail pixel j spans
// [j * source, (j + 1) * source): whole numbers, so the cuts are exact and
// the shares of one thumbnail pixel add up to `source`. As target <=
// source, one source pixel meets at most two thumbnail pixels, and a share
// is at most target <= kThumbnailMaxSide, which 16 bits hold.
using Share = ThumbnailShare;

std::vector<Share> Shares(int source, int target) {
    std::vector<Share> shares(static_cast<size_t>(source));
    for (int i = 0; i < source; ++i) {
        const int64_t begin = int64_t(i) * target, end = begin + target;
        const int index = int(begin / source);
        const int64_t cut = int64_t(index + 1) * source;
        Share& s = shares[size_t(i)];
        s.index = index;
        s.first = uint16_t(std::min(end, cut) - begin);
        s.second = uint16_t(end > cut ? end - cut : 0);
    }
    return shares;
}

// Red, green and blue times alpha, and 255 times alpha: one source row,
// multiplied by the row's share and added to `sums`.
void AddRowPlain(const uint8_t* row, size_t count, uint32_t weight, uint32_t* sums) {
    for (size_t i = 0; i < count; i += 4) {
        const uint32_t a = row[i + 3] * weight;
        sums[i + 0] += row[i + 0] * a;
        sums[i + 1] += row[i + 1] * a;
        sums[i + 2] += row[i + 2] * a;
        sums[i + 3] += 255 * a;
    }
}

#if KESTRANE_THUMBNAIL_SSE2
// Four pixels at a time: 16-bit products, widened to 32 bits by the share.
void AddRow(const uint8_t* row, size_t count, uint32_t weight, uint32_t* sums) {
    const __m128i zero = _mm_setzero_si128(), w = _mm_set1_epi16(int16_t(weight));
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const auto premultiply = [&](__m128i px) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
        return _mm_mullo_epi16(px, _mm_or_si128(_mm_and_si128(a, colourLanes), alphaLane));
    };
    const auto add = [&](__m128i products, uint32_t* out) {
        const __m128i lo = _mm_mullo_epi16(products, w), hi = _mm_mulhi_epu16(products, w);
        __m128i* p = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(lo, hi)));
        _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(lo, hi)));
    };
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        add(premultiply(_mm_unpacklo_epi8(px, zero)), sums + i);
        add(premultiply(_mm_unpackhi_epi8(px, zero)), sums + i + 8);
    }
    AddRowPlain(row + i, count - i, weight, sums + i);
}
#else
void AddRow(const uint8_t* row, size_t count, uint32_t weight, uint32_t* sums) {
    AddRowPlain(row, count, weight, sums);
}
#endif

// Values are never negative: rounding is adding a half and cutting off.
uint8_t RoundByte(double value) { return value >= 254.5 ? 255 : uint8_t(value + 0.5); }

// Reduces one row of sums across and writes the thumbnail row, colours
// divided by their alpha again. A source column lies either whole inside
// one thumbnail column (share `target`, added up first and multiplied
// once) or across the cut between two. `whole` is what the alpha sum of a
// fully opaque thumbnail pixel comes to.
void FinishRow(const uint32_t* sums, const std::vector<Share>& columns, int target, double whole,
               std::vector<uint64_t>* scratch, uint8_t* out) {
    std::fill(scratch->begin(), scratch->end(), 0);
    uint64_t* inside = scratch->data();                   // target + 1 entries of 4
    uint64_t* cut = inside + 4 * (size_t(target) + 1);   // the same
    for (size_t x = 0; x < columns.size(); ++x) {
        const Share& s = columns[x];
        const uint32_t* v = sums + 4 * x;
        if (s.second == 0) {
            uint64_t* p = inside + 4 * s.index;
            p[0] += v[0], p[1] += v[1], p[2] += v[2], p[3] += v[3];
            continue;
        }
        uint64_t* p = cut + 4 * s.index;
        for (int c = 0; c < 4; ++c) {
            p[c] += uint64_t(s.first) * v[c];
            p[4 + c] += uint64_t(s.second) * v[c];
        }
    }
    const uint64_t full = uint64_t(target);
    for (int j = 0; j < target; ++j) {
        uint64_t p[4];
        for (int c = 0; c < 4; ++c) p[c] = full * inside[4 * j + c] + cut[4 * j + c];
        // Divisions, not products with an inverse: a mean that lies on a
        // half rounds up as it should.
        const double alpha = double(p[3]);
        for (int c = 0; c < 3; ++c) out[4 * j + c] = p[3] != 0 ? RoundByte(double(p[c]) * 255.0 / alpha) : 0;
        out[4 * j + 3] = RoundByte(alpha / whole);
    }
}

}  // namespace

bool ThumbnailSize(int width, int height, int maxSide, int* thumbWidth, int* thumbHeight) {
    const auto inRange = [](int side, int most) { return side >= 1 && side <= most; };
    if (!inRange(width, kThumbnailMaxSourceSide) || !inRange(height, kThumbnailMaxSourceSide) ||
        !inRange(maxSide, kThumbnailMaxSide))
        return false;
    const int64_t longer = std::max(width, height), target = std::min<int64_t>(longer, maxSide);
    const auto scale = [&](int side) {
        return int(std::max<int64_t>(1, (2 * int64_t(side) * target + longer) / (2 * longer)));
    };
    *thumbWidth = width == longer ? int(target) : scale(width);
    *thumbHeight = height == longer ? int(target) : scale(height);
    return true;
}

bool ThumbnailReducer::Start(int width, int height, int maxSide) {
    *this = ThumbnailReducer();
    int tw = 0, th = 0;
    if (!ThumbnailSize(width, height, maxSide, &tw, &th)) return false;
    width_ = width, height_ = height;
    image_.width = tw, image_.height = th;
    image_.pixels.resize(size_t(tw) * size_t(th) * 4);
    copy_ = tw == width && th == height;
    if (copy_) return true;
    rows_ = Shares(height, th), columns_ = Shares(width, tw);
    current_.assign(size_t(width) * 4, 0);
    following_.assign(size_t(width) * 4, 0);
    scratch_.assign((size_t(tw) + 1) * 8, 0);
    return true;
}

void ThumbnailReducer::AddRows(const uint8_t* rgba, int rows) {
    const size_t sourceRow = size_t(width_) * 4, thumbRow = size_t(image_.width) * 4;
    for (int r = 0; r < rows && next_ < height_; ++r, ++next_) {
        const uint8_t* row = rgba + sourceRow * size_t(r);
        if (copy_) {
            std::memcpy(image_.pixels.data() + sourceRow * size_t(next_), row, sourceRow);
            continue;
        }
        const Share& s = rows_[size_t(next_)];
        AddRow(row, sourceRow, s.first, current_.data());
        if (s.second != 0) AddRow(row, sourceRow, s.second, following_.data());
        // Thumbnail row s.index is complete once no later source row adds to it.
        if (next_ + 1 < height_ && rows_[size_t(next_) + 1].index == s.index) continue;
        const double whole = 255.0 * double(width_) * double(height_);
        FinishRow(current_.data(), columns_, image_.width, whole, &scratch_,
                  image_.pixels.data() + thumbRow * size_t(s.index));
        current_.swap(following_);
        std::fill(following_.begin(), following_.end(), 0);
    }
}

bool ThumbnailReducer::Finish(ThumbnailImage* out) {
    *out = ThumbnailImage();
    if (height_ == 0 || next_ < height_) return false;
    *out = std::move(image_);
    *this = ThumbnailReducer();
    return true;
}

bool MakeThumbnail(const uint8_t* rgba, int width, int height, int maxSide, ThumbnailImage* out) {
    *out = ThumbnailImage();
    ThumbnailReducer reducer;
    if (rgba == nullptr || !reducer.Start(width, height, maxSide)) return false;
    reducer.AddRows(rgba, height);
    return reducer.Finish(out);
}
