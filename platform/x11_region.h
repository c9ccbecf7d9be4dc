// The Shape region of a colour-keyed window, worked out from the colours a
// paint drew: Y-X banded rectangles over every pixel that is not the key,
// or, when there are more than one request can carry, a 1-bit mask of the
// same pixels. No display is needed here.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Rows added top to bottom. A row with the runs of the band above makes
// that band's rectangles one taller, so the region stays banded with far
// fewer rectangles.
struct X11RegionRows {
    std::vector<XRectangle> rects;
    size_t bandStart = 0;
    bool bandOpen = false;  // the band ends on the row above and can grow
};

// Row y of 0x00RRGGBB pixels, width of them (at most 32767).
void X11AddRegionRow(X11RegionRows* region, const uint32_t* row, int width, int y, uint32_t key);

// The most rectangles one XShapeCombineRectangles request of at most
// maxRequestBytes can carry.
size_t X11RectanglesPerRequest(long maxRequestBytes);

// Row of a 1-bit mask, (width + 7) / 8 bytes with the leftmost pixel in the
// lowest bit: set where the pixel is not the key, the bits past the row 0.
void X11MaskRow(uint8_t* bits, const uint32_t* row, int width, uint32_t key);
