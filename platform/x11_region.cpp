#include "platform/x11_region.h"

namespace {

// The fixed part of a ShapeRectangles request, and one rectangle of it.
const long kShapeRequestHeader = 16, kRectangleBytes = 8;

// Runs of non-key pixels of one row, appended as rectangles of height 1.
void AppendRowRuns(const uint32_t* row, int width, int y, uint32_t key,
                   std::vector<XRectangle>* rects) {
    int x = 0;
    while (x < width) {
        while (x < width && row[x] == key) ++x;
        const int start = x;
        while (x < width && row[x] != key) ++x;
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
