// What the files of the X11 window layer share: the display, the records
// behind the handles, and the event handling that the message loop and the
// modal loop of a message box both use. Not part of the program's list.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// Codes of the layer that the program itself never names.
const UINT kWmQuit = 0x0012;
const LRESULT kHtNowhere = 0;
const UINT kSwpNoSize = 0x0001, kSwpNoZOrder = 0x0004, kSwpNoActivate = 0x0010;

// The fixed frame: outer sizes are the client size plus these.
const int kFrameLeft = 8, kFrameTop = 31, kFrameWidth = 16, kFrameHeight = 39;

enum GdiKind { GdiBitmapKind = 0x42, GdiBrushKind = 0x62 };

struct PlatformBitmap {
    GdiKind kind;  // first, so that an HGDIOBJ tells what it is
    int width, height;  // at most kMaxBitmapSide each
    uint32_t* pixels;   // 0x00RRGGBB, top row first; lives as long as the process
    XImage* image;      // made at the first copy to the screen
};

struct PlatformModule {
    int unused;  // the program's module handle points at one of these
};

struct PlatformBrush {
    GdiKind kind;
    COLORREF colour;
};

struct PlatformCursor {
    unsigned int shape;  // X cursor font glyph
};

// One BitBlt into a back buffer: the rectangle at (sx, sy) of the bitmap
// (which lives as long as the process) put at (dx, dy).
struct X11Blit {
    const PlatformBitmap* bitmap;
    int sx, sy, dx, dy, width, height;
};

struct PlatformWindow {
    Window xid;
    WNDPROC proc;
    LONG style;
    DWORD exStyle;
    COLORREF background;
    int clientWidth, clientHeight;  // as last requested or reported
    Pixmap back;                    // the paint buffer
    int backWidth, backHeight;
    bool erasePending;              // BeginPaint's erase is not yet sent
    bool hintsPlaced;               // the size hints carry the user position hintX, hintY
    int hintX, hintY;
    // What a keyed window's paint has drawn into the buffer, in the
    // bitmaps' own colours: the Shape region is cut where these hold the
    // key, whatever the screen's depth makes of the colours. Kept only for
    // keyed windows with the Shape extension.
    bool drawnKept;
    uint32_t drawnBackground;           // 0x00RRGGBB of the erase
    std::vector<X11Blit> drawnBlits;    // then these, in order
    GC gc;
    COLORREF key;
    bool keyed;       // the colour key cuts the Shape region
    bool layeredSet;  // SetLayeredWindowAttributes has been called
    bool mapped;      // XMapWindow has been asked
    bool mapAtPaint;  // shown by its next paint, once the Shape region is set
    bool activateAtMap;  // SetWindowPos asked for activation before the map
    // The class's cursor glyph, defined once the first paint is shown:
    // making a cursor loads the cursor libraries and themes, which would
    // otherwise delay the first picture.
    bool cursorPending;
    unsigned int cursorShape;
    bool needsPaint;
    // BeginPaint calls, and their number when the last WM_PAINT was handed
    // out: DefWindowProc tells from them whether the program painted.
    unsigned paints, paintsAtDispatch;
    // The request that last copied a whole paint to the window: exposures
    // the server reported before it are covered by that paint.
    unsigned long paintedSerial;
    bool destroying;  // WM_DESTROY is being delivered
    bool destroyed;
    bool moving;      // a move without a window manager is following the pointer
    int moveStartX, moveStartY, moveWindowX, moveWindowY;
};

// A paint context (window set) or a memory context (window null).
struct PlatformDc {
    PlatformWindow* window;
    HGDIOBJ selected;
};

// The largest sides of a window, a pixmap or a box: X's 16-bit sizes.
const int kMaxXSide = 32767;

// The display, opened at the first need; null when there is none, after
// one line on standard error saying why. No X error ends the process: one
// outside a trap is a line on standard error. Losing the display does.
Display* X11Display();
// Whether the display has the Shape extension, known once it is open.
bool X11HasShape();
// The most bytes one request may hold, header included. The requests that
// go out in pieces (Shape rectangles, images) are made by Xlib calls that
// write the 16-bit length themselves and never use BIG-REQUESTS: the
// server's plain maximum bounds them, whatever the extended one is.
long X11MaxRequestBytes();
Atom X11Atom(const char* name);
// The screen pixel of a colour: by the visual's masks on true-colour
// screens; on colour-mapped ones the nearest of the colours the layer holds
// in the default colormap (a colour cube, as large as the map can take).
unsigned long X11PixelFromColour(COLORREF colour);
// What X11PixelFromColour does, in tables: the pixel of 0x00RRGGBB is
// pixel(red[r] + green[g] + blue[b]), through `mapped` when it is set.
struct X11ChannelTables {
    unsigned long red[256], green[256], blue[256];
    const unsigned long* mapped;
};
void X11BuildChannelTables(X11ChannelTables* tables);

// X errors inside a trap are recorded instead of reported.
// X11UntrapErrors syncs and returns the first error code, 0 for none.
void X11TrapErrors();
int X11UntrapErrors();
// The errors of the requests sent between these two are dropped, without
// a line and without waiting on the server at either end: for requests
// whose failure needs no answer, so that they follow the ones before them
// at the server's own pace.
void X11BeginQuietErrors();
void X11EndQuietErrors();

// The 32-bit values of a window's property of the given type; none when the
// window or the property is missing or of another type.
std::vector<unsigned long> X11WindowProperty(Display* d, Window w, Atom property, Atom type);
// Whether a window manager runs and lists `feature` in _NET_SUPPORTED;
// with a null feature, whether one runs at all.
bool X11WindowManagerSupports(const char* feature);

PlatformWindow* X11FindWindow(Window xid);
// For a KeyPress: whether it is an auto-repeat, that is, whether the key
// was already down (the server sends each repeat as a release and a press
// of the same time). A KeyRelease is noted for the press that may follow.
// Events sent by other clients are never repeats and are not noted.
// Every key event of the layer's windows and boxes passes here.
bool X11KeyRepeats(const XEvent* event);
// Handles one event for the layer's windows. In a modal loop only paints
// and geometry pass: input and close requests to other windows are dropped.
void X11HandleEvent(XEvent* event, bool modal);
// The first window that waits for a paint, or null; the caller hands it a
// WM_PAINT at once.
PlatformWindow* X11WindowToPaint();
// Cuts the key-coloured pixels of the window's painted buffer out of its
// Shape region; called by EndPaint.
void X11UpdateShape(PlatformWindow* window);
void X11SetUtf8Title(Window xid, const char* title);
// Maps a window whose paint has set its region (mapAtPaint); after the
// paint's copy, X11AfterPaintShown gives a shown window its cursor and
// activates it if that was asked meanwhile.
void X11MapPainted(PlatformWindow* window);
void X11AfterPaintShown(PlatformWindow* window);
