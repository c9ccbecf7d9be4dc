#include "convert/png_filter.h"

#include <cstdlib>
#include <cstring>

#include "convert/png_deflate.h"

namespace {

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each byte less its prediction from the byte to its left (a), above (b)
// and above left (c); the first pixel's left neighbours count as zero.
template <typename Predict>
void Predicted(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out, Predict predict) {
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = uint8_t(row[i] - predict(0, up[i], 0));
    for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - predict(row[i - bpp], up[i], up[i - bpp]));
}

// One row under one of the five filters; `up` is the row above, zeros for
// the first row. One loop a filter, so that each compiles to straight code.
void FilterRow(int filter, const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out) {
    switch (filter) {
        case PngFilterSub: return Predicted(row, up, n, bpp, out, [](int a, int, int) { return a; });
        case PngFilterUp: return Predicted(row, up, n, bpp, out, [](int, int b, int) { return b; });
        case PngFilterAverage:
            return Predicted(row, up, n, bpp, out, [](int a, int b, int) { return (a + b) >> 1; });
        case PngFilterPaeth: return Predicted(row, up, n, bpp, out, Paeth);
        default: std::memcpy(out, row, n);
    }
}

size_t SignedSum(const uint8_t* bytes, size_t n) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += size_t(std::abs(int(int8_t(bytes[i]))));
    return sum;
}

// The filter byte and the row under the filter of least signed sum.
void AdaptiveRow(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out,
                 uint8_t* scratch) {
    size_t best = SIZE_MAX;
    for (int f = PngFilterNone; f <= PngFilterPaeth; ++f) {
        FilterRow(f, row, up, n, bpp, scratch);
        const size_t sum = SignedSum(scratch, n);
        if (sum >= best) continue;
        best = sum;
        out[0] = uint8_t(f);
        std::memcpy(out + 1, scratch, n);
    }
}

// Row y's samples: packed as they are, or RGB taken from RGBA.
void TakeRow(const PngPixels& p, int y, uint8_t* row) {
    const size_t stride = size_t(p.stride), channels = size_t(p.channels);
    const uint8_t* src = p.samples + size_t(y) * size_t(p.width) * stride;
    if (stride == channels) {
        std::memcpy(row, src, size_t(p.width) * stride);
        return;
    }
    for (size_t x = 0; x < size_t(p.width); ++x) std::memcpy(row + channels * x, src + stride * x, channels);
}

void PutRow(PngFilter filter, const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out,
            uint8_t* scratch) {
    if (filter == PngFilterAdaptive) return AdaptiveRow(row, up, n, bpp, out, scratch);
    out[0] = uint8_t(filter);
    FilterRow(filter, row, up, n, bpp, out + 1);
}

// Rows [first, first + count) filtered into `out`; false when memory for
// the working rows runs out.
bool FilterInto(const PngPixels& pixels, PngFilter filter, int first, int count, uint8_t* out) {
    const size_t bpp = size_t(pixels.channels), n = size_t(pixels.width) * bpp;
    // The row above, the row, and the adaptive filter's trial row.
    auto* rows = static_cast<uint8_t*>(std::calloc(3, n));
    if (rows == nullptr) return false;
    uint8_t *up = rows, *row = rows + n, *scratch = rows + 2 * n;
    if (first > 0) TakeRow(pixels, first - 1, up);
    for (int y = 0; y < count; ++y) {
        TakeRow(pixels, first + y, row);
        PutRow(filter, row, up, n, bpp, out + size_t(y) * (1 + n), scratch);
        uint8_t* last = up;
        up = row, row = last;
    }
    std::free(rows);
    return true;
}

// Bands of rows the choice compresses: up to kBands bands of kBandRows rows,
// spread evenly from the top to the bottom; the whole picture when it is
// no larger than the bands.
constexpr int kBands = 8, kBandRows = 8;

// The sample's compressed size under `filter`; SIZE_MAX when it cannot be
// made.
size_t SampleSize(const PngPixels& pixels, PngFilter filter, int level, uint8_t* sample) {
    const size_t rowBytes = 1 + size_t(pixels.width) * size_t(pixels.channels);
    const int bands = pixels.height <= kBands * kBandRows ? 1 : kBands;
    const int rows = bands == 1 ? pixels.height : kBandRows;
    for (int band = 0; band < bands; ++band) {
        const int first = bands == 1 ? 0 : int(int64_t(pixels.height - rows) * band / (bands - 1));
        if (!FilterInto(pixels, filter, first, rows, sample + size_t(band) * size_t(rows) * rowBytes))
            return SIZE_MAX;
    }
    const PngData kind = filter == PngFilterNone ? PngRawSamples : PngFilteredRows;
    size_t size = 0;
    uint8_t* out = PngCompress(sample, size_t(bands) * size_t(rows) * rowBytes, level, kind, &size);
    std::free(out);
    return out != nullptr ? size : SIZE_MAX;
}

// The level the sample is compressed at: the picture's own up to 6, and 6
// above it, where the final compression costs many times the choice. The
// greedy matching of the fastest levels misjudges filters against each
// other: a level-1 ranking picked files a third larger than the best.
int TrialLevel(int level) { return level < 6 ? level : 6; }

// The filters tried. Average alone is left out: on pictures it never gave
// the smallest file, and the adaptive rows take it where it suits a row.
constexpr PngFilter kTried[] = {PngFilterNone, PngFilterSub, PngFilterUp, PngFilterPaeth, PngFilterAdaptive};

}  // namespace

uint8_t* FilterPngRows(const PngPixels& pixels, PngFilter filter, int first, int count, size_t* bytes) {
    *bytes = size_t(count) * (1 + size_t(pixels.width) * size_t(pixels.channels));
    auto* out = static_cast<uint8_t*>(std::malloc(*bytes));
    if (out != nullptr && FilterInto(pixels, filter, first, count, out)) return out;
    std::free(out);
    return nullptr;
}

PngFilter ChoosePngFilter(const PngPixels& pixels, int level) {
    const int rows = pixels.height < kBands * kBandRows ? pixels.height : kBands * kBandRows;
    auto* sample = static_cast<uint8_t*>(
        std::malloc(size_t(rows) * (1 + size_t(pixels.width) * size_t(pixels.channels))));
    if (sample == nullptr) return PngFilterNone;
    PngFilter best = PngFilterNone;
    size_t bestSize = SIZE_MAX;
    for (PngFilter f : kTried) {
        const size_t size = SampleSize(pixels, f, TrialLevel(level), sample);
        if (size < bestSize) best = f, bestSize = size;
    }
    std::free(sample);
    return best;
}
