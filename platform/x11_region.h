// The Shape region of a colour-keyed window, worked out from the colours a
// paint drew: Y-X banded rectangles over every pixel that is not the key,
// and the pieces in which they go to the server. No display is needed here.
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

// One XShapeCombineRectangles call: the rectangles from `first` on, set as
// the region (the first piece) or added to it (every later one).
struct X11ShapePiece {
    size_t first, count;
    int operation;  // ShapeSet or ShapeUnion
};

// Pieces of at most maxRequestBytes a request, in order, covering all
// `count` rectangles; one empty ShapeSet for none.
std::vector<X11ShapePiece> X11ShapePieces(size_t count, long maxRequestBytes);
