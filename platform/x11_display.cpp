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
int g_TrappedError = 0;
// On colour-mapped screens: the pixels of a cube of g_CubeLevels levels a
// channel, red slowest; empty on true-colour screens.
int g_CubeLevels = 0;
std::vector<unsigned long> g_CubePixels;

int OnXError(Display* d, XErrorEvent* event) {
    if (g_Trapping) {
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

// The cube level nearest to channel value v.
unsigned CubeLevel(unsigned v) { return (v * unsigned(g_CubeLevels - 1) + 127) / 255; }

unsigned short LevelIntensity(int level, int levels) {
    return (unsigned short)(level * 65535 / (levels - 1));
}

// Every cell of the colormap as it is now, read in requests of bounded size.
std::vector<XColor> ColormapCells(Display* d, Colormap colormap, int cells) {
    std::vector<XColor> colours(size_t(cells > 0 ? cells : 0));
    for (size_t i = 0; i < colours.size(); ++i) colours[i].pixel = i;
    const size_t perRequest = 1024;
    for (size_t at = 0; at < colours.size(); at += perRequest) {
        const size_t count = colours.size() - at < perRequest ? colours.size() - at : perRequest;
        XQueryColors(d, colormap, &colours[at], int(count));
    }
    return colours;
}

unsigned long NearestCell(const std::vector<XColor>& cells, const XColor& wanted) {
    unsigned long best = 0;
    double bestDistance = 1e30;
    for (const XColor& c : cells) {
        const double r = double(c.red) - wanted.red, g = double(c.green) - wanted.green,
                     b = double(c.blue) - wanted.blue;
        const double distance = r * r + g * g + b * b;
        if (distance < bestDistance) bestDistance = distance, best = c.pixel;
    }
    return best;
}

// A colour cube in the default colormap, as large as leaves room for other
// programs (6 levels, 216 colours, on 8-bit screens); a colour the map has
// no cell for takes the nearest one it holds.
void PrepareColourCube(Display* d) {
    const int screen = DefaultScreen(d);
    const Visual* visual = DefaultVisual(d, screen);
    if (visual->c_class == TrueColor || visual->c_class == DirectColor) return;
    int levels = 6;
    while (levels > 2 && levels * levels * levels > visual->map_entries - 8) --levels;
    const Colormap colormap = DefaultColormap(d, screen);
    std::vector<XColor> cells;  // read at the first colour that finds no cell
    g_CubePixels.assign(size_t(levels * levels * levels), 0);
    X11TrapErrors();  // a full colormap answers BadAlloc
    for (int r = 0; r < levels; ++r)
        for (int g = 0; g < levels; ++g)
            for (int b = 0; b < levels; ++b) {
                XColor c = {};
                c.red = LevelIntensity(r, levels);
                c.green = LevelIntensity(g, levels);
                c.blue = LevelIntensity(b, levels);
                c.flags = DoRed | DoGreen | DoBlue;
                const XColor wanted = c;
                unsigned long pixel = c.pixel;
                if (XAllocColor(d, colormap, &c) != 0) pixel = c.pixel;
                else {
                    if (cells.empty()) cells = ColormapCells(d, colormap, visual->map_entries);
                    pixel = NearestCell(cells, wanted);
                }
                g_CubePixels[size_t((r * levels + g) * levels + b)] = pixel;
            }
    X11UntrapErrors();
    g_CubeLevels = levels;
}

std::vector<unsigned long> WindowProperty(Display* d, Window w, Atom property, Atom type) {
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
    int eventBase = 0, errorBase = 0;
    g_HasShape = XShapeQueryExtension(g_Display, &eventBase, &errorBase) != 0;
    if (!g_HasShape)
        std::fprintf(stderr, "%s: the X server has no Shape extension: the colour key shows opaque\n",
                     program_invocation_short_name);
    PrepareColourCube(g_Display);
    return g_Display;
}

bool X11HasShape() { return g_HasShape; }

long X11MaxRequestBytes() { return XMaxRequestSize(g_Display) * 4; }

Atom X11Atom(const char* name) { return XInternAtom(g_Display, name, False); }

void X11BuildChannelTables(X11ChannelTables* t) {
    const Visual* visual = DefaultVisual(g_Display, DefaultScreen(g_Display));
    const unsigned long levels = unsigned(g_CubeLevels);
    for (unsigned v = 0; v < 256; ++v) {
        if (g_CubeLevels == 0) {
            t->red[v] = IntoMask(v, visual->red_mask);
            t->green[v] = IntoMask(v, visual->green_mask);
            t->blue[v] = IntoMask(v, visual->blue_mask);
        } else {
            t->red[v] = CubeLevel(v) * levels * levels;
            t->green[v] = CubeLevel(v) * levels;
            t->blue[v] = CubeLevel(v);
        }
    }
    t->mapped = g_CubeLevels == 0 ? nullptr : g_CubePixels.data();
}

unsigned long X11PixelFromColour(COLORREF colour) {
    const unsigned r = colour & 0xFFu, g = (colour >> 8) & 0xFFu, b = (colour >> 16) & 0xFFu;
    if (g_CubeLevels != 0) {
        const unsigned levels = unsigned(g_CubeLevels);
        return g_CubePixels[(CubeLevel(r) * levels + CubeLevel(g)) * levels + CubeLevel(b)];
    }
    const Visual* visual = DefaultVisual(g_Display, DefaultScreen(g_Display));
    return IntoMask(r, visual->red_mask) | IntoMask(g, visual->green_mask) |
           IntoMask(b, visual->blue_mask);
}

// Traps do not nest: the layer never makes a trapped call inside another.
void X11TrapErrors() {
    XSync(g_Display, False);  // errors of earlier requests are not ours to catch
    g_TrappedError = 0;
    g_Trapping = true;
}

int X11UntrapErrors() {
    XSync(g_Display, False);
    g_Trapping = false;
    return g_TrappedError;
}

bool X11WindowManagerSupports(const char* feature) {
    Display* d = g_Display;
    const Window root = DefaultRootWindow(d);
    const Atom check = X11Atom("_NET_SUPPORTING_WM_CHECK");
    // The check window names itself while its manager lives; a stale id
    // left on the root by a manager that has gone does not.
    const std::vector<unsigned long> rootCheck = WindowProperty(d, root, check, XA_WINDOW);
    if (rootCheck.size() != 1) return false;
    const std::vector<unsigned long> self = WindowProperty(d, Window(rootCheck[0]), check, XA_WINDOW);
    if (self.size() != 1 || self[0] != rootCheck[0]) return false;
    if (feature == nullptr) return true;
    const Atom wanted = X11Atom(feature);
    for (unsigned long atom : WindowProperty(d, root, X11Atom("_NET_SUPPORTED"), XA_ATOM))
        if (Atom(atom) == wanted) return true;
    return false;
}

void X11SetUtf8Title(Window xid, const char* title) {
    XStoreName(g_Display, xid, title);
    XChangeProperty(g_Display, xid, X11Atom("_NET_WM_NAME"), X11Atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    int(std::strlen(title)));
}
