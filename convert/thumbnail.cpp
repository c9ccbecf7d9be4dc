// Area-averaging reduction, separable: source rows are added into the
// thumbnail row they fall in (a source row cut by a thumbnail row's edge
// goes into both, split by length), and each finished row is then reduced
// across in the same way. Only two rows of sums are held, so the source is
// read once, in order.
#include "convert/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How one source pixel [i, i + 1) falls on the thumbnail's pixels: the
// part `first` in pixel `index`, the rest, `second`, in index + 1. Both are
// fractions of a thumbnail pixel, so the shares of one thumbnail pixel add
// up to 1.
struct Share {
    int index;
    float first;
    float second;
};

// Measured in units of 1 / (source * target) source pixels, source pixel
// i spans [i * target, (i + 1) * target) and thumbnail pixel j spans
// [j * source, (j + 1) * source): whole numbers, so the cuts are exact. As
// target <= source, one source pixel meets at most two thumbnail pixels.
std::vector<Share> Shares(int source, int target) {
    std::vector<Share> shares(static_cast<size_t>(source));
    const float unit = 1.0f / float(source);
    for (int i = 0; i < source; ++i) {
        const int64_t begin = int64_t(i) * target, end = begin + target;
        const int index = int(begin / source);
        const int64_t cut = int64_t(index + 1) * source;
        Share& s = shares[size_t(i)];
        s.index = index;
        s.first = float(std::min(end, cut) - begin) * unit;
        s.second = end > cut ? float(end - cut) * unit : 0.0f;
    }
    return shares;
}

// Red, green and blue times alpha, and alpha, as floats.
void Premultiply(const uint8_t* row, int width, float* out) {
    for (int x = 0; x < width; ++x) {
        const float a = float(row[4 * x + 3]);
        out[4 * x + 0] = float(row[4 * x + 0]) * a;
        out[4 * x + 1] = float(row[4 * x + 1]) * a;
        out[4 * x + 2] = float(row[4 * x + 2]) * a;
        out[4 * x + 3] = a;
    }
}

void AddWeighted(const float* values, size_t count, float weight, float* sums) {
    for (size_t i = 0; i < count; ++i) sums[i] += weight * values[i];
}

uint8_t RoundByte(float value) {
    return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, value))));
}

// Reduces one row of premultiplied sums across and writes the thumbnail
// row, colours divided by their alpha again. `across` has target + 1
// entries of 4: a last share of 0 may point one past the row.
void FinishRow(const float* sums, const std::vector<Share>& columns, int target,
               std::vector<float>* across, uint8_t* out) {
    std::fill(across->begin(), across->end(), 0.0f);
    float* acc = across->data();
    for (size_t x = 0; x < columns.size(); ++x) {
        const Share& s = columns[x];
        float* first = acc + 4 * s.index;
        for (int c = 0; c < 4; ++c) {
            first[c] += s.first * sums[4 * x + c];
            first[4 + c] += s.second * sums[4 * x + c];
        }
    }
    for (int j = 0; j < target; ++j) {
        const float* p = acc + 4 * j;
        const float alpha = p[3];
        for (int c = 0; c < 3; ++c) out[4 * j + c] = alpha > 0.0f ? RoundByte(p[c] / alpha) : 0;
        out[4 * j + 3] = RoundByte(alpha);
    }
}

}  // namespace

bool ThumbnailSize(int width, int height, int maxSide, int* thumbWidth, int* thumbHeight) {
    const auto inRange = [](int side) { return side >= 1 && side <= kThumbnailMaxSide; };
    if (!inRange(width) || !inRange(height) || !inRange(maxSide)) return false;
    const int64_t longer = std::max(width, height), target = std::min<int64_t>(longer, maxSide);
    const auto scale = [&](int side) {
        return int(std::max<int64_t>(1, (2 * int64_t(side) * target + longer) / (2 * longer)));
    };
    *thumbWidth = width == longer ? int(target) : scale(width);
    *thumbHeight = height == longer ? int(target) : scale(height);
    return true;
}

bool MakeThumbnail(const uint8_t* rgba, int width, int height, int maxSide, RgbaImage* out) {
    *out = RgbaImage();
    int tw = 0, th = 0;
    if (rgba == nullptr || !ThumbnailSize(width, height, maxSide, &tw, &th)) return false;
    const size_t sourceRow = size_t(width) * 4, thumbRow = size_t(tw) * 4;
    out->width = tw;
    out->height = th;
    if (tw == width && th == height) {
        out->pixels.assign(rgba, rgba + sourceRow * size_t(height));
        return true;
    }
    out->pixels.resize(thumbRow * size_t(th));
    const std::vector<Share> rows = Shares(height, th), columns = Shares(width, tw);
    std::vector<float> premultiplied(sourceRow), current(sourceRow), next(sourceRow);
    std::vector<float> across((size_t(tw) + 1) * 4);
    for (int y = 0; y < height; ++y) {
        const Share& s = rows[size_t(y)];
        Premultiply(rgba + sourceRow * size_t(y), width, premultiplied.data());
        AddWeighted(premultiplied.data(), sourceRow, s.first, current.data());
        if (s.second > 0.0f) AddWeighted(premultiplied.data(), sourceRow, s.second, next.data());
        // Thumbnail row s.index is complete once no later source row adds to it.
        if (y + 1 < height && rows[size_t(y) + 1].index == s.index) continue;
        FinishRow(current.data(), columns, tw, &across, out->pixels.data() + thumbRow * size_t(s.index));
        current.swap(next);
        std::fill(next.begin(), next.end(), 0.0f);
    }
    return true;
}
