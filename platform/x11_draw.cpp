// Painting for the X11 window layer. A paint context draws into the
// window's back buffer (a Pixmap of the client size); EndPaint copies the
// buffer to the window in one request, so a paint shows whole, after
// cutting the key-coloured pixels out of the window's Shape region, found
// in a record of what the paint drew (the erase and the blits, from the
// very pixel values sent). A paint during which the window grew shows
// nothing: the next one, at once, fills it.
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11_internal.h"

namespace {

// What a new memory context holds before anything is selected into it.
PlatformBitmap g_StockBitmap = {GdiBitmapKind, 1, 1, {0}, nullptr};

PlatformBitmap* AsBitmap(HGDIOBJ object) {
    auto* bitmap = static_cast<PlatformBitmap*>(object);
    return bitmap != nullptr && bitmap->kind == GdiBitmapKind ? bitmap : nullptr;
}

void EnsureBackBuffer(PlatformWindow* w) {
    Display* d = X11Display();
    if (w->back != None && w->backWidth == w->clientWidth && w->backHeight == w->clientHeight)
        return;
    if (w->back != None) XFreePixmap(d, w->back);
    w->back = XCreatePixmap(d, w->xid, unsigned(w->clientWidth), unsigned(w->clientHeight),
                            unsigned(DefaultDepth(d, DefaultScreen(d))));
    w->backWidth = w->clientWidth;
    w->backHeight = w->clientHeight;
}

bool HostIsLsbFirst() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Whether the image's pixels are 32-bit words in this machine's byte order,
// which the loops below read and write directly instead of through
// XGetPixel and XPutPixel (a call and a format switch a pixel).
bool HasNativeWords(const XImage* image) {
    return image->bits_per_pixel == 32 && image->bytes_per_line % 4 == 0 &&
           (image->byte_order == LSBFirst) == HostIsLsbFirst();
}

// The screen pixel of each value of each channel of a 0x00RRGGBB pixel.
struct ChannelTables {
    unsigned long red[256], green[256], blue[256];
};

void BuildChannelTables(ChannelTables* t) {
    for (unsigned v = 0; v < 256; ++v) {
        t->red[v] = X11PixelFromColour(v);  // COLORREF order: red in the low byte
        t->green[v] = X11PixelFromColour(v << 8);
        t->blue[v] = X11PixelFromColour(v << 16);
    }
}

void FillScreenImage(const PlatformBitmap* bitmap, XImage* image) {
    ChannelTables t;
    BuildChannelTables(&t);
    const bool words = HasNativeWords(image);
    for (int y = 0; y < bitmap->height; ++y) {
        const uint32_t* row = &bitmap->pixels[size_t(y) * size_t(bitmap->width)];
        auto* out = reinterpret_cast<uint32_t*>(image->data +
                                                size_t(y) * size_t(image->bytes_per_line));
        for (int x = 0; x < bitmap->width; ++x) {
            const uint32_t rgb = row[x];
            const unsigned long pixel =
                t.red[rgb >> 16 & 0xFF] | t.green[rgb >> 8 & 0xFF] | t.blue[rgb & 0xFF];
            if (words) out[x] = uint32_t(pixel);
            else XPutPixel(image, x, y, pixel);
        }
    }
}

// Whether the bitmap's 0x00RRGGBB words already are the image's pixels.
bool PixelsAreScreenPixels(const PlatformBitmap* bitmap, const XImage* image) {
    return !bitmap->pixels.empty() && image->depth >= 24 && image->red_mask == 0xFF0000 &&
           image->green_mask == 0xFF00 && image->blue_mask == 0xFF && HasNativeWords(image) &&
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
        image->data = reinterpret_cast<char*>(bitmap->pixels.data());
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

// The bits of a pixel value that the depth uses, as XGetPixel keeps them.
uint32_t DepthMask(int depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1; }

// One row of an image as pixel values.
void ReadRow(XImage* image, int y, int width, std::vector<unsigned long>* row) {
    row->resize(size_t(width));
    if (!HasNativeWords(image)) {
        for (int x = 0; x < width; ++x) (*row)[size_t(x)] = XGetPixel(image, x, y);
        return;
    }
    const uint32_t valid = DepthMask(image->depth);
    const auto* words = reinterpret_cast<const uint32_t*>(
        image->data + size_t(y) * size_t(image->bytes_per_line));
    for (int x = 0; x < width; ++x) (*row)[size_t(x)] = words[x] & valid;
}

// Row y of the back buffer as the paint has drawn it: the erase, then the
// blits that cross the row, in order.
void ReadDrawnRow(const PlatformWindow* w, int y, int width, std::vector<unsigned long>* row) {
    row->assign(size_t(width), w->drawnBackground);
    for (const X11Blit& b : w->drawnBlits) {
        if (y < b.dy || y >= b.dy + b.height || b.dx >= width) continue;
        const int count = b.dx + b.width <= width ? b.width : width - b.dx;
        const int sy = b.sy + y - b.dy;
        const uint32_t valid = DepthMask(b.image->depth);
        unsigned long* out = row->data() + b.dx;
        if (HasNativeWords(b.image)) {
            const auto* in = reinterpret_cast<const uint32_t*>(
                                 b.image->data + size_t(sy) * size_t(b.image->bytes_per_line)) +
                             b.sx;
            for (int x = 0; x < count; ++x) out[x] = in[x] & valid;
        } else {
            for (int x = 0; x < count; ++x) out[x] = XGetPixel(b.image, b.sx + x, sy) & valid;
        }
    }
}

// Whether the window has grown since the paint's buffer was made: what the
// paint draws would not fill it, and the paint that follows does.
bool PaintIsStale(const PlatformWindow* w) {
    return w->clientWidth > w->backWidth || w->clientHeight > w->backHeight;
}

// Runs of non-key pixels of one row, appended as rectangles of height 1.
void AppendRowRuns(const std::vector<unsigned long>& row, int y, unsigned long key,
                   std::vector<XRectangle>* rects) {
    const int width = int(row.size());
    int x = 0;
    while (x < width) {
        while (x < width && row[size_t(x)] == key) ++x;
        const int start = x;
        while (x < width && row[size_t(x)] != key) ++x;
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

void X11UpdateShape(PlatformWindow* w) {
    if (!X11HasShape() || !w->keyed || w->back == None) return;
    Display* d = X11Display();
    const int width = w->backWidth < w->clientWidth ? w->backWidth : w->clientWidth;
    const int height = w->backHeight < w->clientHeight ? w->backHeight : w->clientHeight;
    const bool drawn = w->drawnKept;
    XImage* image = drawn ? nullptr
                           : XGetImage(d, w->back, 0, 0, unsigned(width), unsigned(height),
                                       AllPlanes, ZPixmap);
    if (!drawn && image == nullptr) return;
    const unsigned long key = X11PixelFromColour(w->key);
    // Rows with the runs of the row above make its rectangles taller: the
    // region stays Y-X banded with far fewer rectangles.
    std::vector<XRectangle> rects;
    std::vector<unsigned long> row;
    size_t bandStart = 0;
    bool bandOpen = false;  // the band ends on the row above and can grow
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = rects.size();
        if (drawn) ReadDrawnRow(w, y, width, &row);
        else ReadRow(image, y, width, &row);
        AppendRowRuns(row, y, key, &rects);
        if (rects.size() == rowStart) {
            bandOpen = false;
        } else if (bandOpen && SameRuns(rects, bandStart, rowStart)) {
            for (size_t i = bandStart; i < rowStart; ++i) ++rects[i].height;
            rects.resize(rowStart);
        } else {
            bandStart = rowStart;
            bandOpen = true;
        }
    }
    if (image != nullptr) XDestroyImage(image);
    X11TrapErrors();  // the window may be gone from under a slow paint
    XShapeCombineRectangles(d, w->xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                            ShapeSet, YXBanded);
    X11UntrapErrors();
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (window == nullptr || window->destroyed || paint == nullptr) return nullptr;
    Display* d = X11Display();
    EnsureBackBuffer(window);
    window->needsPaint = false;
    ++window->paints;
    // The class background erases the whole buffer first.
    const unsigned long background = X11PixelFromColour(window->background);
    XSetForeground(d, window->gc, background);
    XFillRectangle(d, window->back, window->gc, 0, 0, unsigned(window->backWidth),
                   unsigned(window->backHeight));
    window->drawnKept = X11HasShape() && window->keyed;
    window->drawnBackground = uint32_t(background) & DepthMask(DefaultDepth(d, DefaultScreen(d)));
    window->drawnBlits.clear();
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = new PlatformDc{window, nullptr};
    paint->rcPaint = {0, 0, window->backWidth, window->backHeight};
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr || paint->hdc == nullptr) return FALSE;
    delete paint->hdc;
    if (window == nullptr || window->destroyed || window->back == None) return TRUE;
    Display* d = X11Display();
    if (PaintIsStale(window)) {
        window->needsPaint = true;  // at once, at the new size
        return TRUE;
    }
    // The region first: the copy then also covers what a grown region
    // exposes, and the picture never shows uncut.
    X11UpdateShape(window);
    X11MapPainted(window);
    window->paintedSerial = NextRequest(d);
    XCopyArea(d, window->back, window->xid, window->gc, 0, 0, unsigned(window->backWidth),
              unsigned(window->backHeight), 0, 0);
    X11ActivatePainted(window);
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
    if (PaintIsStale(w)) return TRUE;  // this paint is not shown
    XImage* image = ScreenImage(bitmap);
    if (image == nullptr) return FALSE;
    XPutImage(X11Display(), w->back, w->gc, image, sourceX, sourceY, x, y, unsigned(width),
              unsigned(height));
    if (w->drawnKept)
        w->drawnBlits.push_back({image, sourceX, sourceY, x, y, width, height});
    return TRUE;
}

BOOL DeleteDC(HDC dc) {
    if (dc == nullptr || dc->window != nullptr) return FALSE;
    delete dc;
    return TRUE;
}
