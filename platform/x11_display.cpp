// The X display of the window layer: opened once, with the Shape extension
// looked up before anything uses it, and an error trap for the requests
// that can fail for reasons outside the program (a window that a window
// manager has just destroyed, focus on a window not yet viewable).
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
int g_TrappedError = 0;
XErrorHandler g_PreviousHandler = nullptr;

int RecordError(Display*, XErrorEvent* event) {
    if (g_TrappedError == 0) g_TrappedError = event->error_code;
    return 0;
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
    return g_Display;
}

bool X11HasShape() { return g_HasShape; }

Atom X11Atom(const char* name) { return XInternAtom(g_Display, name, False); }

unsigned long X11PixelFromColour(COLORREF colour) {
    Visual* visual = DefaultVisual(g_Display, DefaultScreen(g_Display));
    return IntoMask(colour & 0xFFu, visual->red_mask) |
           IntoMask((colour >> 8) & 0xFFu, visual->green_mask) |
           IntoMask((colour >> 16) & 0xFFu, visual->blue_mask);
}

void X11TrapErrors() {
    XSync(g_Display, False);  // errors of earlier requests are not ours to catch
    g_TrappedError = 0;
    g_PreviousHandler = XSetErrorHandler(RecordError);
}

int X11UntrapErrors() {
    XSync(g_Display, False);
    XSetErrorHandler(g_PreviousHandler);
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
