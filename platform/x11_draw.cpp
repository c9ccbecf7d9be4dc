// Painting for the X11 window layer. A paint context draws into the
// window's back buffer (a Pixmap of the client size); EndPaint copies the
// buffer to the window in one request, so a paint shows whole, after
// cutting the key-coloured pixels out of the window's Shape region, found
// in a record of what the paint drew (the erase and the blits, in the
// bitmaps' own colours, so that exactly the key is cut at every depth). A
// paint during which the window grew shows nothing: the next one, at once,
// fills it. No request is longer than the server takes: images go in
// pieces, and a region of more rectangles than one request holds goes as a
// mask.
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11_internal.h"
#include "platform/x11_region.h"

namespace {

// What a new memory context holds before anything is selected into it.
uint32_t g_StockPixel = 0;
PlatformBitmap g_StockBitmap = {GdiBitmapKind, 1, 1, &g_StockPixel, nullptr};

PlatformBitmap* AsBitmap(HGDIOBJ object) {
    auto* bitmap = static_cast<PlatformBitmap*>(object);
    return bitmap != nullptr && bitmap->kind == GdiBitmapKind ? bitmap : nullptr;
}

// False when the server cannot make the buffer (out of memory): the paint
// then draws nothing.
bool EnsureBackBuffer(PlatformWindow* w) {
    Display* d = X11Display();
    if (w->back != None && w->backWidth == w->clientWidth && w->backHeight == w->clientHeight)
        return true;
    if (w->back != None) XFreePixmap(d, w->back);
    X11TrapErrors();
    w->back = XCreatePixmap(d, w->xid, unsigned(w->clientWidth), unsigned(w->clientHeight),
                            unsigned(DefaultDepth(d, DefaultScreen(d))));
    if (X11UntrapErrors() != 0) w->back = None;
    w->backWidth = w->clientWidth;
    w->backHeight = w->clientHeight;
    return w->back != None;
}

bool HostIsLsbFirst() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Whether the image's pixels are 32-bit words in this machine's byte order,
// which the loop below writes directly instead of through XPutPixel (a
// call and a format switch a pixel).
bool HasNativeWords(const XImage* image) {
    return image->bits_per_pixel == 32 && image->bytes_per_line % 4 == 0 &&
           (image->byte_order == LSBFirst) == HostIsLsbFirst();
}

void FillScreenImage(const PlatformBitmap* bitmap, XImage* image) {
    X11ChannelTables t;
    X11BuildChannelTables(&t);
    const bool words = HasNativeWords(image);
    for (int y = 0; y < bitmap->height; ++y) {
        const uint32_t* row = bitmap->pixels + size_t(y) * size_t(bitmap->width);
        auto* out = reinterpret_cast<uint32_t*>(image->data +
                                                size_t(y) * size_t(image->bytes_per_line));
        for (int x = 0; x < bitmap->width; ++x) {
            const uint32_t rgb = row[x];
            unsigned long pixel =
                t.red[rgb >> 16 & 0xFF] + t.green[rgb >> 8 & 0xFF] + t.blue[rgb & 0xFF];
            if (t.mapped != nullptr) pixel = t.mapped[pixel];
            if (words) out[x] = uint32_t(pixel);
            else XPutPixel(image, x, y, pixel);
        }
    }
}

// Whether the bitmap's 0x00RRGGBB words already are the image's pixels.
bool PixelsAreScreenPixels(const PlatformBitmap* bitmap, const XImage* image) {
    return image->depth >= 24 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
           image->blue_mask == 0xFF && HasNativeWords(image) &&
           image->bytes_per_line == bitmap->width * 4;
}

// The bitmap in the screen's pixel format, made once. On the usual 24-bit
// screens it borrows the bitmap's own pixels (the image, like the bitmap,
// is never destroyed); else it holds a converted copy.
XImage* ScreenImage(PlatformBitmap* bitmap) {
    if (bitmap->image != nullptr) return bitmap->image;
    Display* d = X11Display();
    const int screen = DefaultScreen(d);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                 ZPixmap, 0, nullptr, unsigned(bitmap->width),
                                 unsigned(bitmap->height), 32, 0);
    if (image == nullptr) return nullptr;
    if (PixelsAreScreenPixels(bitmap, image)) {
        image->data = reinterpret_cast<char*>(bitmap->pixels);
    } else {
        // XDestroyImage would free this copy.
        image->data = static_cast<char*>(
            std::malloc(size_t(image->bytes_per_line) * size_t(bitmap->height)));
        if (image->data == nullptr) {
            XDestroyImage(image);
            return nullptr;
        }
        FillScreenImage(bitmap, image);
    }
    bitmap->image = image;
    return image;
}

// XPutImage in pieces that each fit one request: bands of whole rows, and
// parts of a row where the server takes less than one.
void PutImageInPieces(Display* d, Drawable target, GC gc, XImage* image, int sx, int sy, int dx,
                      int dy, int width, int height) {
    const long room = X11MaxRequestBytes() - 64;  // the request's own fields, and spare
    const long bits = image->bits_per_pixel;
    long columns = (room - 8) * 8 / bits;  // 8: a row's padding
    if (columns > width) columns = width;
    if (columns < 1) columns = 1;
    long rows = room / ((columns * bits + 63) / 64 * 8);
    if (rows < 1) rows = 1;
    for (long y = 0; y < height; y += rows)
        for (long x = 0; x < width; x += columns)
            XPutImage(d, target, gc, image, int(sx + x), int(sy + y), int(dx + x), int(dy + y),
                      unsigned(width - x < columns ? width - x : columns),
                      unsigned(height - y < rows ? height - y : rows));
}

// Clips a copy of width by height from (sx, sy) to (dx, dy) to both the
// source's and the target's bounds; false when nothing is left.
bool ClipCopy(int* dx, int* dy, int* width, int* height, int* sx, int* sy, int sourceWidth,
              int sourceHeight, int targetWidth, int targetHeight) {
    if (*sx < 0) *dx -= *sx, *width += *sx, *sx = 0;
    if (*sy < 0) *dy -= *sy, *height += *sy, *sy = 0;
    if (*dx < 0) *sx -= *dx, *width += *dx, *dx = 0;
    if (*dy < 0) *sy -= *dy, *height += *dy, *dy = 0;
    if (*width > sourceWidth - *sx) *width = sourceWidth - *sx;
    if (*height > sourceHeight - *sy) *height = sourceHeight - *sy;
    if (*width > targetWidth - *dx) *width = targetWidth - *dx;
    if (*height > targetHeight - *dy) *height = targetHeight - *dy;
    return *width > 0 && *height > 0;
}

// 0x00RRGGBB of a COLORREF (0x00BBGGRR).
uint32_t RgbFromColour(COLORREF colour) {
    return (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

// Row y of the back buffer as the paint has drawn it, in the bitmaps'
// colours: the erase, then the blits that cross the row, in order. Where
// the last of them covers the row whole, that is the bitmap's own row,
// read in place; else the row is put together in *row.
const uint32_t* ReadDrawnRow(const PlatformWindow* w, int y, int width, std::vector<uint32_t>* row) {
    for (auto b = w->drawnBlits.rbegin(); b != w->drawnBlits.rend(); ++b) {
        if (y < b->dy || y >= b->dy + b->height) continue;
        if (b->dx > 0 || b->dx + b->width < width) break;
        return b->bitmap->pixels + size_t(b->sy + y - b->dy) * size_t(b->bitmap->width) + size_t(b->sx);
    }
    row->assign(size_t(width), w->drawnBackground);
    for (const X11Blit& b : w->drawnBlits) {
        if (y < b.dy || y >= b.dy + b.height || b.dx >= width) continue;
        const int count = b.dx + b.width <= width ? b.width : width - b.dx;
        const uint32_t* in = b.bitmap->pixels +
                             size_t(b.sy + y - b.dy) * size_t(b.bitmap->width) + size_t(b.sx);
        std::memcpy(row->data() + b.dx, in, size_t(count) * sizeof *in);
    }
    return row->data();
}

// The erase of BeginPaint, sent before the first drawing that does not
// cover it: a bitmap over the whole buffer (each of the viewer's paints)
// spares the server filling what it is about to overwrite.
void ErasePending(PlatformWindow* w) {
    if (!w->erasePending) return;
    w->erasePending = false;
    Display* d = X11Display();
    XSetForeground(d, w->gc, X11PixelFromColour(w->background));
    XFillRectangle(d, w->back, w->gc, 0, 0, unsigned(w->backWidth), unsigned(w->backHeight));
}

// Whether the window has grown since the paint's buffer was made: what the
// paint draws would not fill it, and the paint that follows does.
bool PaintIsStale(const PlatformWindow* w) {
    return w->clientWidth > w->backWidth || w->clientHeight > w->backHeight;
}

// The region as a 1-bit mask of the drawn picture: a pixmap that the
// server turns into the region, in time in proportion to its pixels.
void SetShapeFromMask(Display* d, const PlatformWindow* w, int width, int height, uint32_t key) {
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> bits(stride * size_t(height));
    std::vector<uint32_t> row;
    for (int y = 0; y < height; ++y) {
        X11MaskRow(bits.data() + size_t(y) * stride, ReadDrawnRow(w, y, width, &row), width, key);
    }
    XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 1, XYBitmap, 0,
                                 reinterpret_cast<char*>(bits.data()), unsigned(width),
                                 unsigned(height), 8, int(stride));
    if (image == nullptr) return;
    image->byte_order = LSBFirst;  // as X11MaskRow lays the bits out
    image->bitmap_bit_order = LSBFirst;
    const Pixmap mask = XCreatePixmap(d, w->xid, unsigned(width), unsigned(height), 1);
    GC gc = XCreateGC(d, mask, 0, nullptr);
    XSetForeground(d, gc, 1);
    XSetBackground(d, gc, 0);
    PutImageInPieces(d, mask, gc, image, 0, 0, 0, 0, width, height);
    XShapeCombineMask(d, w->xid, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, mask);
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
}

}  // namespace

// One request sets the whole region, so it never shows half made: the
// rectangles where one request holds them all (the usual few thousand),
// else the mask. Rectangles sent in several requests would have to be
// added up by the server, each addition going over all that came before.
void X11UpdateShape(PlatformWindow* w) {
    if (!X11HasShape() || !w->keyed || !w->drawnKept || w->back == None) return;
    Display* d = X11Display();
    const int width = w->backWidth < w->clientWidth ? w->backWidth : w->clientWidth;
    const int height = w->backHeight < w->clientHeight ? w->backHeight : w->clientHeight;
    const uint32_t key = RgbFromColour(w->key);
    const size_t most = X11RectanglesPerRequest(X11MaxRequestBytes());
    X11RegionRows region;
    std::vector<uint32_t> row;
    for (int y = 0; y < height && region.rects.size() <= most; ++y) {
        X11AddRegionRow(&region, ReadDrawnRow(w, y, width, &row), width, y, key);
    }
    // The window may be gone from under a slow paint, the server short of
    // memory for the mask: nothing to do about either, and the map and the
    // copy go out behind the region without a wait.
    X11BeginQuietErrors();
    if (region.rects.size() <= most)
        XShapeCombineRectangles(d, w->xid, ShapeBounding, 0, 0, region.rects.data(),
                                int(region.rects.size()), ShapeSet, YXBanded);
    else
        SetShapeFromMask(d, w, width, height, key);
    X11EndQuietErrors();
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (window == nullptr || window->destroyed || paint == nullptr) return nullptr;
    window->needsPaint = false;
    ++window->paints;
    // The class background erases the whole buffer first (ErasePending).
    window->erasePending = EnsureBackBuffer(window);
    window->drawnKept = X11HasShape() && window->keyed;
    window->drawnBackground = RgbFromColour(window->background);
    window->drawnBlits.clear();
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = new PlatformDc{window, nullptr};
    paint->rcPaint = {0, 0, window->backWidth, window->backHeight};
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr || paint->hdc == nullptr) return FALSE;
    delete paint->hdc;
    if (window == nullptr || window->destroyed) return TRUE;
    if (window->back == None) {  // no buffer could be had: the window shows unpainted
        X11MapPainted(window);
        X11AfterPaintShown(window);
        return TRUE;
    }
    Display* d = X11Display();
    if (PaintIsStale(window)) {
        window->needsPaint = true;  // at once, at the new size
        return TRUE;
    }
    ErasePending(window);
    // The region first: the copy then also covers what a grown region
    // exposes, and the picture never shows uncut.
    X11UpdateShape(window);
    X11MapPainted(window);
    window->paintedSerial = NextRequest(d);
    XCopyArea(d, window->back, window->xid, window->gc, 0, 0, unsigned(window->backWidth),
              unsigned(window->backHeight), 0, 0);
    // The picture goes out first: the cursor and the activation wait on
    // the server.
    XFlush(d);
    X11AfterPaintShown(window);
    XFlush(d);
    return TRUE;
}

HDC CreateCompatibleDC(HDC) { return new PlatformDc{nullptr, &g_StockBitmap}; }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || dc->window != nullptr || AsBitmap(object) == nullptr) return nullptr;
    HGDIOBJ previous = dc->selected;
    dc->selected = object;
    return previous;
}

int GetObjectA(HANDLE object, int size, LPVOID out) {
    const PlatformBitmap* bitmap = AsBitmap(object);
    if (bitmap == nullptr) return 0;
    if (out == nullptr) return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP))) return 0;
    BITMAP description = {};
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    description.bmWidthBytes = bitmap->width * 4;
    description.bmPlanes = 1;
    description.bmBitsPixel = 32;
    std::memcpy(out, &description, sizeof description);
    return int(sizeof description);
}

BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (target == nullptr || source == nullptr || rop != SRCCOPY) return FALSE;
    PlatformWindow* w = target->window;
    PlatformBitmap* bitmap = AsBitmap(source->selected);
    if (w == nullptr || w->destroyed || source->window != nullptr || bitmap == nullptr) return FALSE;
    if (!ClipCopy(&x, &y, &width, &height, &sourceX, &sourceY, bitmap->width, bitmap->height,
                  w->backWidth, w->backHeight))
        return TRUE;
    if (PaintIsStale(w) || w->back == None) return TRUE;  // this paint is not shown
    XImage* image = ScreenImage(bitmap);
    if (image == nullptr) return FALSE;
    if (x == 0 && y == 0 && width == w->backWidth && height == w->backHeight) w->erasePending = false;
    ErasePending(w);
    PutImageInPieces(X11Display(), w->back, w->gc, image, sourceX, sourceY, x, y, width, height);
    if (w->drawnKept)
        w->drawnBlits.push_back({bitmap, sourceX, sourceY, x, y, width, height});
    return TRUE;
}

BOOL DeleteDC(HDC dc) {
    if (dc == nullptr || dc->window != nullptr) return FALSE;
    delete dc;
    return TRUE;
}
