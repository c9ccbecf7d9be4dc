#include "platform/x11_region.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The fixed part of a ShapeRectangles request, and one rectangle of it.
const long kShapeRequestHeader = 16, kRectangleBytes = 8;

// The first pixel from x on whose being the key differs from `keyed`, or
// width. Four pixels a step where SSE2 is there: a picture of a million
// pixels is scanned before the window shows.
int RunEnd(const uint32_t* row, int x, int width, uint32_t key, bool keyed) {
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi32(int(key));
    const int same = keyed ? 0xFFFF : 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(pixels, keys)) != same) break;
    }
#endif
    while (x < width && (row[x] == key) == keyed) ++x;
    return x;
}

// Runs of non-key pixels of one row, appended as rectangles of height 1.
void AppendRowRuns(const uint32_t* row, int width, int y, uint32_t key,
                   std::vector<XRectangle>* rects) {
    int x = 0;
    while (x < width) {
        x = RunEnd(row, x, width, key, true);
        const int start = x;
        x = RunEnd(row, x, width, key, false);
        if (x > start) rects->push_back({short(start), short(y), (unsigned short)(x - start), 1});
    }
}

// Whether the row from rowStart on has the runs of the band at bandStart.
bool SameRuns(const std::vector<XRectangle>& rects, size_t bandStart, size_t rowStart) {
    if (rects.size() - rowStart != rowStart - bandStart) return false;
    for (size_t i = 0; i < rowStart - bandStart; ++i) {
        const XRectangle& a = rects[bandStart + i];
        const XRectangle& b = rects[rowStart + i];
        if (a.x != b.x || a.width != b.width) return false;
    }
    return true;
}

}  // namespace

void X11AddRegionRow(X11RegionRows* region, const uint32_t* row, int width, int y, uint32_t key) {
    std::vector<XRectangle>& rects = region->rects;
    const size_t rowStart = rects.size();
    AppendRowRuns(row, width, y, key, &rects);
    if (rects.size() == rowStart) {
        region->bandOpen = false;
    } else if (region->bandOpen && SameRuns(rects, region->bandStart, rowStart)) {
        for (size_t i = region->bandStart; i < rowStart; ++i) ++rects[i].height;
        rects.resize(rowStart);
    } else {
        region->bandStart = rowStart;
        region->bandOpen = true;
    }
}

size_t X11RectanglesPerRequest(long maxRequestBytes) {
    const long room = (maxRequestBytes - kShapeRequestHeader) / kRectangleBytes;
    return room > 0 ? size_t(room) : 0;
}

void X11MaskRow(uint8_t* bits, const uint32_t* row, int width, uint32_t key) {
    for (int at = 0; at < width; at += 8) {
        unsigned byte = 0;
        for (int i = 0; i < 8 && at + i < width; ++i)
            if (row[at + i] != key) byte |= 1u << i;
        bits[at / 8] = uint8_t(byte);
    }
}
