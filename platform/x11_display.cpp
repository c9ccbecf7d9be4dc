// The X display of the window layer: opened once, with the Shape extension
// looked up before anything uses it, the screen's colours prepared, and an
// error handler that reports instead of ending the process, with a trap
// for the requests that can fail for reasons outside the program (a window
// that a window manager has just destroyed, focus on a window not yet
// viewable, a colormap that is full).
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11_internal.h"

namespace {

Display* g_Display = nullptr;
bool g_DisplayTried = false;
bool g_HasShape = false;
bool g_Trapping = false;
unsigned long g_TrapFirst = 0;  // the first request a trap catches errors of
int g_TrappedError = 0;
// The requests whose errors are dropped, by serial: [first, end), end 0
// while the range is open.
struct QuietRange {
    unsigned long first, end;
};
std::vector<QuietRange> g_Quiet;
// On colour-mapped screens: the pixel for each bin of kBins values a
// channel, red slowest; empty on true-colour screens.
const int kBins = 16;
std::vector<unsigned long> g_MappedPixels;

bool IsQuiet(unsigned long serial) {
    for (const QuietRange& r : g_Quiet)
        if (serial >= r.first && (r.end == 0 || serial < r.end)) return true;
    return false;
}

int OnXError(Display* d, XErrorEvent* event) {
    if (IsQuiet(event->serial)) return 0;
    if (g_Trapping && event->serial >= g_TrapFirst) {
        if (g_TrappedError == 0) g_TrappedError = event->error_code;
        return 0;
    }
    char text[160] = "";
    XGetErrorText(d, event->error_code, text, int(sizeof text));
    std::fprintf(stderr, "%s: X error: %s (request %d.%d)\n", program_invocation_short_name, text,
                 event->request_code, event->minor_code);
    return 0;
}

[[noreturn]] int OnXIoError(Display*) {
    std::fprintf(stderr, "%s: the connection to the X display is lost\n",
                 program_invocation_short_name);
    std::exit(255);  // a failure, as -1 is
}

// Channel value v (0 to 255) placed into a TrueColor mask.
unsigned long IntoMask(unsigned v, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0, bits = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    const unsigned long scaled = bits >= 8 ? (unsigned long)v << (bits - 8) : v >> (8 - bits);
    return (scaled << shift) & mask;
}

unsigned short LevelIntensity(int level, int levels) {
    return (unsigned short)(level * 65535 / (levels - 1));
}

// Read-only cells of a cube of `levels` a channel, taken in the colormap;
// false, with none taken, when the colormap cannot hold the whole cube.
bool AllocateCube(Display* d, Colormap colormap, int levels, std::vector<XColor>* held) {
    std::vector<XColor> cube;
    for (int r = 0; r < levels; ++r)
        for (int g = 0; g < levels; ++g)
            for (int b = 0; b < levels; ++b) {
                XColor c = {};
                c.red = LevelIntensity(r, levels);
                c.green = LevelIntensity(g, levels);
                c.blue = LevelIntensity(b, levels);
                c.flags = DoRed | DoGreen | DoBlue;
                if (XAllocColor(d, colormap, &c) == 0) {
                    std::vector<unsigned long> pixels;
                    for (const XColor& taken : cube) pixels.push_back(taken.pixel);
                    if (!pixels.empty())
                        XFreeColors(d, colormap, pixels.data(), int(pixels.size()), 0);
                    return false;
                }
                cube.push_back(c);
            }
    held->insert(held->end(), cube.begin(), cube.end());
    return true;
}

unsigned long NearestCell(const std::vector<XColor>& cells, long red, long green, long blue) {
    unsigned long best = 0;
    long bestDistance = -1;
    for (const XColor& c : cells) {
        const long r = long(c.red >> 8) - red, g = long(c.green >> 8) - green,
                   b = long(c.blue >> 8) - blue;
        const long distance = r * r + g * g + b * b;
        if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = c.pixel;
    }
    return best;
}

// Colour-mapped screens: the largest colour cube that the default colormap
// can still hold (6 levels a channel, 216 colours, at most), and for each
// bin of 16 values a channel the nearest colour among the cells held, with
// the server's black and white. Cells the program holds keep their colours,
// unlike free cells that another program may take and change.
void PrepareColourMap(Display* d) {
    const int screen = DefaultScreen(d);
    const Visual* visual = DefaultVisual(d, screen);
    if (visual->c_class == TrueColor || visual->c_class == DirectColor) return;
    const Colormap colormap = DefaultColormap(d, screen);
    std::vector<XColor> held;
    X11TrapErrors();  // a full colormap answers BadAlloc
    for (int levels = 6; levels >= 2; --levels)
        if (levels * levels * levels <= visual->map_entries &&
            AllocateCube(d, colormap, levels, &held))
            break;
    X11UntrapErrors();
    for (unsigned long pixel : {BlackPixel(d, screen), WhitePixel(d, screen)}) {
        XColor c = {};
        c.pixel = pixel;
        XQueryColor(d, colormap, &c);
        held.push_back(c);
    }
    g_MappedPixels.resize(size_t(kBins) * kBins * kBins);
    for (int r = 0; r < kBins; ++r)
        for (int g = 0; g < kBins; ++g)
            for (int b = 0; b < kBins; ++b)
                g_MappedPixels[size_t((r * kBins + g) * kBins + b)] =
                    NearestCell(held, r * 16 + 8, g * 16 + 8, b * 16 + 8);
}

// Every atom the layer names, asked for in one round trip: Xlib keeps
// them, so X11Atom finds each without one of its own, and a window is
// made and shown without waiting on the server a dozen times.
void InternLayerAtoms(Display* d) {
    static const char* const kNames[] = {
        "UTF8_STRING", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_NET_ACTIVE_WINDOW",
        "_NET_FRAME_EXTENTS", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_ICON",
        "_NET_WM_MOVERESIZE", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_STATE",
        "_NET_WM_STATE_MODAL", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
    };
    const int count = int(sizeof kNames / sizeof kNames[0]);
    Atom atoms[count];
    XInternAtoms(d, const_cast<char**>(kNames), count, False, atoms);
}

}  // namespace

Display* X11Display() {
    if (g_DisplayTried) return g_Display;
    g_DisplayTried = true;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIoError);
    g_Display = XOpenDisplay(nullptr);
    if (g_Display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: cannot open the X display%s%s%s: no window can be shown\n",
                     program_invocation_short_name, name ? " \"" : " (DISPLAY is not set)",
                     name ? name : "", name ? "\"" : "");
        return nullptr;
    }
    InternLayerAtoms(g_Display);
    int eventBase = 0, errorBase = 0;
    g_HasShape = XShapeQueryExtension(g_Display, &eventBase, &errorBase) != 0;
    if (!g_HasShape)
        std::fprintf(stderr, "%s: the X server has no Shape extension: the colour key shows opaque\n",
                     program_invocation_short_name);
    PrepareColourMap(g_Display);
    return g_Display;
}

bool X11HasShape() { return g_HasShape; }

long X11MaxRequestBytes() { return XMaxRequestSize(g_Display) * 4; }

Atom X11Atom(const char* name) { return XInternAtom(g_Display, name, False); }

void X11BuildChannelTables(X11ChannelTables* t) {
    const Visual* visual = DefaultVisual(g_Display, DefaultScreen(g_Display));
    const bool mapped = !g_MappedPixels.empty();
    for (unsigned v = 0; v < 256; ++v) {
        t->red[v] = mapped ? (v >> 4) * kBins * kBins : IntoMask(v, visual->red_mask);
        t->green[v] = mapped ? (v >> 4) * kBins : IntoMask(v, visual->green_mask);
        t->blue[v] = mapped ? v >> 4 : IntoMask(v, visual->blue_mask);
    }
    t->mapped = mapped ? g_MappedPixels.data() : nullptr;
}

unsigned long X11PixelFromColour(COLORREF colour) {
    const unsigned r = colour & 0xFFu, g = (colour >> 8) & 0xFFu, b = (colour >> 16) & 0xFFu;
    if (!g_MappedPixels.empty())
        return g_MappedPixels[((r >> 4) * kBins + (g >> 4)) * kBins + (b >> 4)];
    const Visual* visual = DefaultVisual(g_Display, DefaultScreen(g_Display));
    return IntoMask(r, visual->red_mask) | IntoMask(g, visual->green_mask) |
           IntoMask(b, visual->blue_mask);
}

// Traps do not nest: the layer never makes a trapped call inside another.
// Errors of earlier requests are not ours to catch: the trap starts at the
// next request's serial, so no wait on the server is needed to begin it.
void X11TrapErrors() {
    g_TrapFirst = NextRequest(g_Display);
    g_TrappedError = 0;
    g_Trapping = true;
}

int X11UntrapErrors() {
    XSync(g_Display, False);
    g_Trapping = false;
    return g_TrappedError;
}

void X11BeginQuietErrors() {
    // Ranges whose every request the server has answered can hold no error to come.
    const unsigned long answered = LastKnownRequestProcessed(g_Display);
    for (auto it = g_Quiet.begin(); it != g_Quiet.end();)
        it = it->end != 0 && it->end <= answered + 1 ? g_Quiet.erase(it) : it + 1;
    g_Quiet.push_back({NextRequest(g_Display), 0});
}

void X11EndQuietErrors() {
    if (!g_Quiet.empty() && g_Quiet.back().end == 0) g_Quiet.back().end = NextRequest(g_Display);
}

std::vector<unsigned long> X11WindowProperty(Display* d, Window w, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    X11TrapErrors();
    const int status = XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType,
                                          &format, &count, &after, &data);
    const int error = X11UntrapErrors();
    if (status == Success && error == 0 && data != nullptr && format == 32 && actualType == type) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);  // format 32: longs
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

bool X11WindowManagerSupports(const char* feature) {
    Display* d = g_Display;
    const Window root = DefaultRootWindow(d);
    const Atom check = X11Atom("_NET_SUPPORTING_WM_CHECK");
    // The check window names itself while its manager lives; a stale id
    // left on the root by a manager that has gone does not.
    const std::vector<unsigned long> rootCheck = X11WindowProperty(d, root, check, XA_WINDOW);
    if (rootCheck.size() != 1) return false;
    const std::vector<unsigned long> self = X11WindowProperty(d, Window(rootCheck[0]), check, XA_WINDOW);
    if (self.size() != 1 || self[0] != rootCheck[0]) return false;
    if (feature == nullptr) return true;
    const Atom wanted = X11Atom(feature);
    for (unsigned long atom : X11WindowProperty(d, root, X11Atom("_NET_SUPPORTED"), XA_ATOM))
        if (Atom(atom) == wanted) return true;
    return false;
}

void X11SetUtf8Title(Window xid, const char* title) {
    XStoreName(g_Display, xid, title);
    XChangeProperty(g_Display, xid, X11Atom("_NET_WM_NAME"), X11Atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    int(std::strlen(title)));
}
