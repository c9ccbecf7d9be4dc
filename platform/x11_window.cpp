// Window classes, windows and the message loop of the X11 window layer.
//
// An X window is the client area of one of our windows; the frame is the
// window manager's, or none, and counts as a fixed 16 by 39 pixels in the
// outer sizes. X events become the messages the program handles: Expose a
// WM_PAINT once nothing else waits, key presses WM_KEYDOWN with Windows'
// virtual-key codes (bit 30 of lParam set for an auto-repeat), mouse
// buttons a WM_NCHITTEST whose HTCAPTION starts a move, and the window
// manager's WM_DELETE_WINDOW a WM_CLOSE.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <deque>
#include <string>

#include "platform/posix_text.h"
#include "platform/x11_icon.h"
#include "platform/x11_internal.h"

namespace {

struct WindowClass {
    std::wstring name;
    WNDPROC proc;
    HBRUSH background;
    HCURSOR cursor;
};

std::vector<WindowClass> g_Classes;
std::vector<PlatformWindow*> g_Windows;  // live windows; destroyed ones leave
std::deque<MSG> g_Queue;
bool g_QuitPending = false;
int g_QuitCode = 0;
// The last key release: an auto-repeat's press follows it at once, with
// the same key and the same server time.
unsigned int g_ReleasedKey = 0;
Time g_ReleasedAt = 0;

PlatformBrush g_ButtonFace = {GdiBrushKind, 0x00F0F0F0};
PlatformCursor g_Arrow = {XC_left_ptr};

bool IsLive(HWND window) { return window != nullptr && !window->destroyed; }

LPARAM PackPoint(int x, int y) {
    return LPARAM(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}

const WindowClass* FindClass(LPCWSTR name) {
    for (const WindowClass& c : g_Classes)
        if (name != nullptr && c.name == name) return &c;
    return nullptr;
}

// A client side from 1 to the largest an X window and its buffer can have.
int ClientFromOuter(int outer, int frame) {
    const int side = outer - frame;
    return side < 1 ? 1 : side > kMaxXSide ? kMaxXSide : side;
}

// Without WS_THICKFRAME the user cannot resize: the minimum and maximum
// are the size the program gives.
void SetSizeHints(PlatformWindow* w, bool withPosition, int x, int y) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PSize;
    hints->width = w->clientWidth;
    hints->height = w->clientHeight;
    // A Windows program places its window where it says; window managers
    // keep a program's own position only when it is marked as the user's.
    // Later hints keep that position, so a style change before the window
    // is mapped does not lose it: the record keeps it, as only this layer
    // writes the window's hints.
    if (withPosition) {
        w->hintsPlaced = true;
        w->hintX = x;
        w->hintY = y;
    } else if (w->hintsPlaced) {
        withPosition = true;
        x = w->hintX;
        y = w->hintY;
    }
    if (withPosition) {
        hints->flags |= USPosition | PPosition;
        hints->x = x;
        hints->y = y;
    }
    if ((w->style & LONG(WS_THICKFRAME)) == 0) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w->clientWidth;
        hints->min_height = hints->max_height = w->clientHeight;
    }
    XSetWMNormalHints(X11Display(), w->xid, hints);
    XFree(hints);
}

void SetWindowProperties(PlatformWindow* w, LPCWSTR title, LPCWSTR className) {
    Display* d = X11Display();
    X11SetUtf8Title(w->xid, Utf8FromWide(title ? title : L"").c_str());
    std::string resClass = Utf8FromWide(className);
    XClassHint classHint = {const_cast<char*>("kestrane"), &resClass[0]};
    XSetClassHint(d, w->xid, &classHint);
    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(d, w->xid, &wmHints);
    Atom deleteWindow = X11Atom("WM_DELETE_WINDOW");
    XSetWMProtocols(d, w->xid, &deleteWindow, 1);
    const long pid = long(getpid());
    XChangeProperty(d, w->xid, X11Atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    X11SetWindowIcon(w->xid);
}

PlatformWindow* MakeWindow(Display* d, const WindowClass& c, DWORD exStyle, DWORD style, int x,
                           int y, int width, int height) {
    auto* w = new PlatformWindow();
    w->proc = c.proc;
    w->style = LONG(style);
    w->exStyle = exStyle;
    w->background = c.background ? c.background->colour : 0x00FFFFFF;
    w->clientWidth = ClientFromOuter(width, kFrameWidth);
    w->clientHeight = ClientFromOuter(height, kFrameHeight);
    XSetWindowAttributes attributes = {};
    // No background: the server never clears what a paint is about to
    // cover, so paints do not flicker.
    attributes.background_pixmap = None;
    // Key releases only to tell auto-repeats.
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
    const unsigned long mask = CWBackPixmap | CWEventMask;
    w->cursorPending = c.cursor != nullptr;
    w->cursorShape = c.cursor != nullptr ? c.cursor->shape : 0;
    const int screen = DefaultScreen(d);
    // A window manager puts its own frame's corner where the window asks to
    // be, which is where the outer window would be; without one, the client
    // area sits where the fixed frame would put it.
    if (!X11WindowManagerSupports(nullptr)) x += kFrameLeft, y += kFrameTop;
    w->xid = XCreateWindow(d, RootWindow(d, screen), x, y,
                           unsigned(w->clientWidth), unsigned(w->clientHeight), 0,
                           DefaultDepth(d, screen), InputOutput, DefaultVisual(d, screen), mask,
                           &attributes);
    w->gc = XCreateGC(d, w->xid, 0, nullptr);
    SetSizeHints(w, true, x, y);
    return w;
}

void MapIfReady(PlatformWindow* w) {
    if (w->mapped || (w->style & LONG(WS_VISIBLE)) == 0) return;
    if ((w->exStyle & WS_EX_LAYERED) != 0 && !w->layeredSet) return;
    // Cutting a region of many bands out of a window on the screen costs
    // the server some 20 ms for 1024 rows, giving it to one not yet mapped
    // about 1 ms: a keyed window is painted first and mapped by that paint.
    if (w->keyed && X11HasShape()) {
        w->mapAtPaint = true;
        w->needsPaint = true;
        return;
    }
    w->mapped = true;
    XMapRaised(X11Display(), w->xid);
    XFlush(X11Display());
}

void DropQueued(HWND window) {
    for (auto it = g_Queue.begin(); it != g_Queue.end();)
        it = it->hwnd == window ? g_Queue.erase(it) : it + 1;
}

// The default close: WM_DESTROY while the window still exists, then the
// X window goes. The record stays, marked, so stale handles stay harmless.
void DestroyWindowRecord(PlatformWindow* w) {
    if (w->destroyed || w->destroying) return;
    w->destroying = true;
    w->proc(w, WM_DESTROY, 0, 0);
    w->destroyed = true;
    Display* d = X11Display();
    if (w->back != None) XFreePixmap(d, w->back);
    XFreeGC(d, w->gc);
    XDestroyWindow(d, w->xid);
    XFlush(d);
    for (auto it = g_Windows.begin(); it != g_Windows.end(); ++it)
        if (*it == w) {
            g_Windows.erase(it);
            break;
        }
    DropQueued(w);
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    g_Queue.push_back(m);
}

bool ClientOriginOnScreen(PlatformWindow* w, int* x, int* y) {
    Display* d = X11Display();
    Window child;
    return XTranslateCoordinates(d, w->xid, DefaultRootWindow(d), 0, 0, x, y, &child) != 0;
}

// Windows' codes for the keys that have one here: letters and digits are
// their upper-case ASCII, the rest from the virtual-key table.
int VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return int('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return int('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return int('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12) return int(0x70 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return int(0x60 + (sym - XK_KP_0));
    switch (sym) {
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_BackSpace: return 0x08;
    case XK_Tab: return 0x09;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Prior: return 0x21;
    case XK_Next: return 0x22;
    case XK_End: return 0x23;
    case XK_Home: return 0x24;
    case XK_Insert: return 0x2D;
    case XK_Delete: return 0x2E;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: return 0x12;
    default: return 0;
    }
}

void OnKeyPress(PlatformWindow* w, XEvent* event) {
    XKeyEvent* key = &event->xkey;
    const int vk = VirtualKey(XLookupKeysym(key, 0));
    if (vk == 0) return;
    // Repeat count 1, the scan code and the previous key state, as Windows
    // packs them.
    const auto scan = LPARAM(key->keycode > 8 ? key->keycode - 8 : 0) & 0xFF;
    const LPARAM wasDown = X11KeyRepeats(event) ? LPARAM{1} << 30 : 0;
    Post(w, WM_KEYDOWN, WPARAM(vk), 1 | scan << 16 | wasDown);
}

// A move of the window that follows the pointer: the window manager's own
// where it offers one, else ours, while the button's implicit grab lasts.
void StartMove(PlatformWindow* w, XButtonEvent* button) {
    Display* d = X11Display();
    if (X11WindowManagerSupports("_NET_WM_MOVERESIZE")) {
        XUngrabPointer(d, button->time);  // the manager must be able to grab
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = X11Atom("_NET_WM_MOVERESIZE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = button->x_root;
        e.xclient.data.l[1] = button->y_root;
        e.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
        e.xclient.data.l[3] = long(button->button);
        e.xclient.data.l[4] = 1;  // a normal application
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(d);
        return;
    }
    if (!ClientOriginOnScreen(w, &w->moveWindowX, &w->moveWindowY)) return;
    w->moving = true;
    w->moveStartX = button->x_root;
    w->moveStartY = button->y_root;
}

void FollowPointer(PlatformWindow* w, XEvent* event) {
    Display* d = X11Display();
    // Only the latest position matters.
    while (XCheckTypedWindowEvent(d, w->xid, MotionNotify, event)) {
    }
    const int x = w->moveWindowX + event->xmotion.x_root - w->moveStartX;
    const int y = w->moveWindowY + event->xmotion.y_root - w->moveStartY;
    XMoveWindow(d, w->xid, x, y);
    XFlush(d);
}

LRESULT HitTest(PlatformWindow* w, XButtonEvent* button) {
    return w->proc(w, WM_NCHITTEST, 0, PackPoint(button->x_root, button->y_root));
}

void OnButton(PlatformWindow* w, XButtonEvent* button) {
    const bool press = button->type == ButtonPress;
    if (!press && w->moving) {
        if (button->button == Button1) w->moving = false;
        return;
    }
    if (button->button > Button3) return;  // wheel steps
    const LRESULT hit = HitTest(w, button);
    if (!IsLive(w)) return;
    if (press && hit == HTCAPTION && button->button == Button1) StartMove(w, button);
    else if (!press && hit == HTCLIENT && button->button == Button3)
        Post(w, WM_RBUTTONUP, 0, PackPoint(button->x, button->y));
}

void OnClientMessage(PlatformWindow* w, XClientMessageEvent* message) {
    if (message->message_type == X11Atom("WM_PROTOCOLS") && message->format == 32 &&
        Atom(message->data.l[0]) == X11Atom("WM_DELETE_WINDOW"))
        Post(w, WM_CLOSE, 0, 0);
}

void OnConfigure(PlatformWindow* w, XConfigureEvent* configure) {
    if (configure->width == w->clientWidth && configure->height == w->clientHeight) return;
    w->clientWidth = configure->width;
    w->clientHeight = configure->height;
    w->needsPaint = true;
}

void HandleInput(PlatformWindow* w, XEvent* event) {
    switch (event->type) {
    case KeyPress: OnKeyPress(w, event); break;
    case ButtonPress:
    case ButtonRelease: OnButton(w, &event->xbutton); break;
    case MotionNotify: if (w->moving) FollowPointer(w, event); break;
    case ClientMessage: OnClientMessage(w, &event->xclient); break;
    default: break;
    }
}

// Activation as SetWindowPos gives it: the manager's where one runs.
void Activate(PlatformWindow* w) {
    Display* d = X11Display();
    if (X11WindowManagerSupports("_NET_ACTIVE_WINDOW")) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = X11Atom("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // an application's request
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        return;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w->xid, &attributes) == 0 || attributes.map_state != IsViewable)
        return;
    X11TrapErrors();  // the window can stop being viewable in between
    XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
    X11UntrapErrors();
}

}  // namespace

// ---- Layer-internal ---------------------------------------------------------

PlatformWindow* X11FindWindow(Window xid) {
    for (PlatformWindow* w : g_Windows)
        if (w->xid == xid) return w;
    return nullptr;
}

bool X11KeyRepeats(const XEvent* event) {
    // Auto-repeats are the server's own. Events another client sends (as
    // xdotool does to a window without the focus) all carry the time 0, so
    // a sent press after a sent release of the same key would look like one.
    if (event->xany.send_event) return false;
    if (event->type == KeyRelease) {
        g_ReleasedKey = event->xkey.keycode;
        g_ReleasedAt = event->xkey.time;
        return false;
    }
    return event->type == KeyPress && g_ReleasedKey != 0 &&
           event->xkey.keycode == g_ReleasedKey && event->xkey.time == g_ReleasedAt;
}

void X11HandleEvent(XEvent* event, bool modal) {
    // Releases count in a modal loop too: a key held when a box opens is
    // still the same key down.
    if (event->type == KeyRelease) X11KeyRepeats(event);
    PlatformWindow* w = X11FindWindow(event->xany.window);
    if (w == nullptr) return;
    switch (event->type) {
    case Expose:
        // Mapping, resizing and a grown Shape region expose the window
        // before the paint that follows them covers it whole.
        if (event->xexpose.serial >= w->paintedSerial) w->needsPaint = true;
        break;
    case ConfigureNotify: OnConfigure(w, &event->xconfigure); break;
    default:
        if (!modal) HandleInput(w, event);
        else if (event->type == ButtonRelease) w->moving = false;
        break;
    }
}

void X11MapPainted(PlatformWindow* w) {
    if (!w->mapAtPaint) return;
    w->mapAtPaint = false;
    w->mapped = true;
    XMapRaised(X11Display(), w->xid);
}

void X11AfterPaintShown(PlatformWindow* w) {
    if (!w->mapped) return;
    if (w->cursorPending) {
        w->cursorPending = false;
        XDefineCursor(X11Display(), w->xid, XCreateFontCursor(X11Display(), w->cursorShape));
    }
    if (!w->activateAtMap) return;
    w->activateAtMap = false;
    Activate(w);
}

PlatformWindow* X11WindowToPaint() {
    for (PlatformWindow* w : g_Windows)
        if (w->needsPaint && (w->mapped || w->mapAtPaint)) {
            w->paintsAtDispatch = w->paints;  // the WM_PAINT is handed out now
            return w;
        }
    return nullptr;
}

// ---- Classes and windows ------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr || FindClass(windowClass->lpszClassName) != nullptr)
        return 0;
    g_Classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc,
                         windowClass->hbrBackground, windowClass->hCursor});
    return ATOM(0xC000 + g_Classes.size() - 1);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const WindowClass* c = FindClass(className);
    if (c == nullptr) return nullptr;
    Display* d = X11Display();
    if (d == nullptr) return nullptr;
    PlatformWindow* w = MakeWindow(d, *c, exStyle, style, x, y, width, height);
    SetWindowProperties(w, windowName, className);
    g_Windows.push_back(w);
    // Creation fails when the creation message answers -1, as on Windows.
    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindowRecord(w);
        return nullptr;
    }
    if (!IsLive(w)) return nullptr;
    MapIfReady(w);
    return w;
}

LONG GetWindowLongA(HWND window, int index) {
    return IsLive(window) && index == GWL_STYLE ? window->style : 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    if (!IsLive(window) || index != GWL_STYLE) return 0;
    const LONG previous = window->style;
    window->style = value;
    SetSizeHints(window, false, 0, 0);
    if ((value & LONG(WS_VISIBLE)) != 0) MapIfReady(window);
    return previous;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE, DWORD flags) {
    if (!IsLive(window) || (window->exStyle & WS_EX_LAYERED) == 0) return FALSE;
    window->key = key & 0x00FFFFFFu;
    window->keyed = (flags & LWA_COLORKEY) != 0;
    window->layeredSet = true;
    window->needsPaint = window->mapped;  // the region follows at the next paint
    MapIfReady(window);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsLive(window)) return FALSE;
    Display* d = X11Display();
    if ((flags & kSwpNoSize) == 0) {
        window->clientWidth = ClientFromOuter(width, kFrameWidth);
        window->clientHeight = ClientFromOuter(height, kFrameHeight);
        SetSizeHints(window, false, 0, 0);  // before the resize, or a manager keeps the old size
        XResizeWindow(d, window->xid, unsigned(window->clientWidth),
                      unsigned(window->clientHeight));
    }
    if ((flags & SWP_NOMOVE) == 0) XMoveWindow(d, window->xid, x + kFrameLeft, y + kFrameTop);
    if ((flags & kSwpNoZOrder) == 0 && insertAfter == HWND_TOP) XRaiseWindow(d, window->xid);
    if ((flags & kSwpNoActivate) == 0 && window->mapped) Activate(window);
    else if ((flags & kSwpNoActivate) == 0 && window->mapAtPaint) window->activateAtMap = true;
    XFlush(d);
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return instance == nullptr && name == IDC_ARROW ? &g_Arrow : nullptr;
}

HBRUSH GetSysColorBrush(int index) { return index == COLOR_BTNFACE ? &g_ButtonFace : nullptr; }

// ---- Messages -----------------------------------------------------------------

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
    for (;;) {
        if (!g_Queue.empty()) {
            *message = g_Queue.front();
            g_Queue.pop_front();
            return TRUE;
        }
        if (g_QuitPending) {
            g_QuitPending = false;
            *message = MSG();
            message->message = kWmQuit;
            message->wParam = WPARAM(intptr_t{g_QuitCode});
            return FALSE;
        }
        Display* d = X11Display();
        if (d == nullptr || g_Windows.empty()) return -1;  // nothing could ever arrive
        XEvent event;
        if (XPending(d) == 0) {
            // Paints come last, once no other event waits.
            if (PlatformWindow* w = X11WindowToPaint()) {
                *message = MSG();
                message->hwnd = w;
                message->message = WM_PAINT;
                return TRUE;
            }
        }
        XNextEvent(d, &event);
        X11HandleEvent(&event, false);
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }  // no character messages are made

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || !IsLive(message->hwnd)) return 0;
    return message->hwnd->proc(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (!IsLive(window)) return 0;
    switch (message) {
    case WM_CLOSE: DestroyWindowRecord(window); return 0;
    case WM_PAINT:
        if (window->paints != window->paintsAtDispatch) return 0;  // the program painted
        window->needsPaint = false;  // a paint that drew nothing
        X11MapPainted(window);
        X11AfterPaintShown(window);
        return 0;
    case WM_NCHITTEST: {
        int left = 0, top = 0;
        if (!ClientOriginOnScreen(window, &left, &top)) return kHtNowhere;
        const int x = int16_t(lParam & 0xFFFF) - left, y = int16_t((lParam >> 16) & 0xFFFF) - top;
        const bool inside = x >= 0 && y >= 0 && x < window->clientWidth && y < window->clientHeight;
        return inside ? HTCLIENT : kHtNowhere;
    }
    default: return 0;
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return IsLive(window) ? window->proc(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    g_QuitPending = true;
    g_QuitCode = exitCode;
}
