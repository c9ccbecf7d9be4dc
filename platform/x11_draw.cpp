// Painting for the X11 window layer. A paint context draws into the
// window's back buffer (a Pixmap of the client size); EndPaint copies the
// buffer to the window in one request, so a paint shows whole, and then
// cuts the key-coloured pixels out of the window's Shape region, read back
// from the very pixels that were painted.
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

// The bitmap in the screen's pixel format, made once.
XImage* ScreenImage(PlatformBitmap* bitmap) {
    if (bitmap->image != nullptr) return bitmap->image;
    Display* d = X11Display();
    const int screen = DefaultScreen(d);
    const size_t bytes = size_t(bitmap->width) * size_t(bitmap->height) * 4;
    auto* data = static_cast<char*>(std::malloc(bytes));  // XDestroyImage frees it
    if (data == nullptr) return nullptr;
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                 ZPixmap, 0, data, unsigned(bitmap->width),
                                 unsigned(bitmap->height), 32, 0);
    if (image == nullptr) {
        std::free(data);
        return nullptr;
    }
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) {
            const uint32_t rgb = bitmap->pixels[size_t(y) * size_t(bitmap->width) + size_t(x)];
            // COLORREF order: red in the low byte.
            const COLORREF colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
            XPutPixel(image, x, y, X11PixelFromColour(colour));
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

// Runs of non-key pixels of one row, appended as rectangles of height 1.
void AppendRowRuns(XImage* image, int y, int width, unsigned long key,
                   std::vector<XRectangle>* rects) {
    int x = 0;
    while (x < width) {
        while (x < width && XGetPixel(image, x, y) == key) ++x;
        const int start = x;
        while (x < width && XGetPixel(image, x, y) != key) ++x;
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
    XImage* image = XGetImage(d, w->back, 0, 0, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return;
    const unsigned long key = X11PixelFromColour(w->key);
    // Rows with the runs of the row above make its rectangles taller: the
    // region stays Y-X banded with far fewer rectangles.
    std::vector<XRectangle> rects;
    size_t bandStart = 0;
    bool bandOpen = false;  // the band ends on the row above and can grow
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = rects.size();
        AppendRowRuns(image, y, width, key, &rects);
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
    XDestroyImage(image);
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
    // The class background erases the whole buffer first.
    XSetForeground(d, window->gc, X11PixelFromColour(window->background));
    XFillRectangle(d, window->back, window->gc, 0, 0, unsigned(window->backWidth),
                   unsigned(window->backHeight));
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
    XCopyArea(d, window->back, window->xid, window->gc, 0, 0, unsigned(window->backWidth),
              unsigned(window->backHeight), 0, 0);
    X11UpdateShape(window);
    // A resize during the paint left part of the window unpainted.
    if (window->clientWidth > window->backWidth || window->clientHeight > window->backHeight)
        window->needsPaint = true;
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
    XImage* image = ScreenImage(bitmap);
    if (image == nullptr) return FALSE;
    XPutImage(X11Display(), w->back, w->gc, image, sourceX, sourceY, x, y, unsigned(width),
              unsigned(height));
    return TRUE;
}

BOOL DeleteDC(HDC dc) {
    if (dc == nullptr || dc->window != nullptr) return FALSE;
    delete dc;
    return TRUE;
}
