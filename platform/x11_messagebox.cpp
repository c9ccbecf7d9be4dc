// Message boxes of the X11 window layer: a modal dialog with the caption as
// its title, every line of the text and an OK button, transient for its
// owner and mid-screen. Return, Escape, Space or a click on OK close it;
// an auto-repeat of a key held since before the box opened does not. Its
// loop goes on delivering the paints of the program's windows and drops
// their input, as a disabled owner would. The box fits the screen: lines
// too wide for it are wrapped, and text beyond its height is cut off after
// "...". Every box is also written whole as "caption: text" on standard
// error; with no X display that line is all there is.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/posix_text.h"
#include "platform/x11_internal.h"

namespace {

const int kMargin = 20, kButtonWidth = 88, kButtonHeight = 28, kMinBoxWidth = 240;
const COLORREF kFace = 0x00F0F0F0, kText = 0x00000000, kButtonEdge = 0x00707070,
               kButtonPressed = 0x00D0D0D0;

struct Box {
    Display* display;
    Window xid;
    GC gc;
    XFontStruct* font;  // null when the server has no font at all
    bool unicodeFont;   // an ISO 10646 font, drawn with 16-bit characters
    std::vector<std::wstring> lines;
    int width, height, lineHeight;
    XRectangle button;
    bool pressed, done;
    bool frameCentred;  // moved once so that a window manager's frame is mid-screen
};

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n') lines.emplace_back();
        else if (c != L'\r') lines.back() += c;
    }
    return lines;
}

// Characters the font cannot hold show as '?'.
std::vector<XChar2b> Wide16(const std::wstring& line) {
    std::vector<XChar2b> out;
    for (wchar_t c : line) {
        const auto v = unsigned(c) <= 0xFFFF ? unsigned(c) : unsigned('?');
        out.push_back({static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xFF)});
    }
    return out;
}

std::string Latin1(const std::wstring& line) {
    std::string out;
    for (wchar_t c : line) out += unsigned(c) <= 0xFF ? char(c) : '?';
    return out;
}

int CharWidth(const Box& box, wchar_t c) {
    if (box.font == nullptr) return 0;
    if (box.unicodeFont) {
        const std::vector<XChar2b> chars = Wide16(std::wstring(1, c));
        return XTextWidth16(box.font, chars.data(), 1);
    }
    const std::string chars = Latin1(std::wstring(1, c));
    return XTextWidth(box.font, chars.data(), 1);
}

int TextWidth(const Box& box, const std::wstring& line) {
    if (box.font == nullptr || line.empty()) return 0;
    if (box.unicodeFont) {
        const std::vector<XChar2b> chars = Wide16(line);
        return XTextWidth16(box.font, chars.data(), int(chars.size()));
    }
    const std::string chars = Latin1(line);
    return XTextWidth(box.font, chars.data(), int(chars.size()));
}

void DrawText(const Box& box, int x, int y, const std::wstring& line) {
    if (box.font == nullptr || line.empty()) return;
    if (box.unicodeFont) {
        const std::vector<XChar2b> chars = Wide16(line);
        XDrawString16(box.display, box.xid, box.gc, x, y, chars.data(), int(chars.size()));
    } else {
        const std::string chars = Latin1(line);
        XDrawString(box.display, box.xid, box.gc, x, y, chars.data(), int(chars.size()));
    }
}

void LoadFont(Box* box) {
    box->font = XLoadQueryFont(box->display, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1");
    box->unicodeFont = box->font != nullptr;
    if (box->font == nullptr) box->font = XLoadQueryFont(box->display, "fixed");
    if (box->font != nullptr) XSetFont(box->display, box->gc, box->font->fid);
}

// Appends the line cut into pieces no wider than maxWidth, each of at least
// one character, until the box holds maxLines lines.
void WrapLine(const Box& box, const std::wstring& line, int maxWidth, size_t maxLines,
              std::vector<std::wstring>* lines) {
    std::wstring piece;
    int width = 0;
    for (wchar_t c : line) {
        const int w = CharWidth(box, c);
        if (!piece.empty() && width + w > maxWidth) {
            if (lines->size() >= maxLines) return;
            lines->push_back(piece);
            piece.clear();
            width = 0;
        }
        piece += c;
        width += w;
    }
    if (lines->size() < maxLines) lines->push_back(piece);
}

// The text's lines as the box shows them: wrapped to maxWidth, at most
// maxLines of them; when text is left out, the last line shown ends in
// "...".
std::vector<std::wstring> FitLines(const Box& box, const std::wstring& text, int maxWidth,
                                   size_t maxLines) {
    std::vector<std::wstring> lines;
    const std::vector<std::wstring> given = SplitLines(text);
    for (const std::wstring& line : given) WrapLine(box, line, maxWidth, maxLines + 1, &lines);
    if (lines.size() <= maxLines) return lines;
    lines.resize(maxLines);
    std::wstring& last = lines.back();
    const std::wstring more = L"...";
    while (!last.empty() && TextWidth(box, last + more) > maxWidth) last.pop_back();
    last += more;
    return lines;
}

void Layout(Box* box, const std::wstring& text) {
    box->lineHeight = box->font ? box->font->ascent + box->font->descent + 3 : 16;
    const int screen = DefaultScreen(box->display);
    const int screenWidth = DisplayWidth(box->display, screen);
    const int screenHeight = DisplayHeight(box->display, screen);
    // Room for the margins and a window manager's frame around the text.
    const int maxTextWidth = std::max(screenWidth - 4 * kMargin, 1);
    const int chrome = 4 * kMargin + kButtonHeight + kMargin / 2;
    const int maxLines = std::max((screenHeight - chrome) / box->lineHeight, 1);
    box->lines = FitLines(*box, text, maxTextWidth, size_t(maxLines));
    int textWidth = 0;
    for (const std::wstring& line : box->lines) textWidth = std::max(textWidth, TextWidth(*box, line));
    box->width = std::min(std::max(textWidth + 2 * kMargin, kMinBoxWidth), screenWidth);
    const int textHeight = int(box->lines.size()) * box->lineHeight;
    box->height = kMargin + textHeight + kMargin + kButtonHeight + kMargin / 2;
    box->button = {short((box->width - kButtonWidth) / 2), short(kMargin + textHeight + kMargin),
                   kButtonWidth, kButtonHeight};
}

void Draw(const Box& box) {
    Display* d = box.display;
    XSetForeground(d, box.gc, X11PixelFromColour(kFace));
    XFillRectangle(d, box.xid, box.gc, 0, 0, unsigned(box.width), unsigned(box.height));
    XSetForeground(d, box.gc, X11PixelFromColour(kText));
    const int ascent = box.font ? box.font->ascent : 12;
    for (size_t i = 0; i < box.lines.size(); ++i)
        DrawText(box, kMargin, kMargin + int(i) * box.lineHeight + ascent, box.lines[i]);
    const XRectangle& b = box.button;
    XSetForeground(d, box.gc, X11PixelFromColour(box.pressed ? kButtonPressed : kFace));
    XFillRectangle(d, box.xid, box.gc, b.x, b.y, b.width, b.height);
    XSetForeground(d, box.gc, X11PixelFromColour(kButtonEdge));
    XDrawRectangle(d, box.xid, box.gc, b.x, b.y, unsigned(b.width - 1), unsigned(b.height - 1));
    XSetForeground(d, box.gc, X11PixelFromColour(kText));
    const std::wstring ok = L"OK";
    const int textHeight = box.font ? box.font->ascent + box.font->descent : 12;
    DrawText(box, b.x + (b.width - TextWidth(box, ok)) / 2,
             b.y + (b.height - textHeight) / 2 + ascent, ok);
    XFlush(d);
}

// Mid-screen, whoever owns the box, as Windows places a message box (Wine
// too, the reference for it): the owner's position does not move it. The
// box and any frame around it measure outerWidth by outerHeight.
void Place(const Box& box, int outerWidth, int outerHeight, int* x, int* y) {
    Display* d = box.display;
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    const int screenHeight = DisplayHeight(d, DefaultScreen(d));
    // Wholly on the screen, which the box's size fits.
    *x = std::max(0, (screenWidth - outerWidth) / 2);
    *y = std::max(0, (screenHeight - outerHeight) / 2);
}

// A window manager puts its frame's corner where the box asked to be, and
// says only once the box is mapped how large the frame is: then the box
// moves once, so that the frame, caption and all, is mid-screen as a
// Windows box is. Without a manager there is no frame, and no move.
void CentreFrame(Box* box) {
    if (box->frameCentred) return;
    const std::vector<unsigned long> extents = X11WindowProperty(
        box->display, box->xid, X11Atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    if (extents.size() != 4) return;  // left, right, top, bottom
    box->frameCentred = true;
    // Each border counts at most as X's largest side: no sum overflows.
    const auto side = [](unsigned long a, unsigned long b) {
        return int(std::min(a, (unsigned long)kMaxXSide) + std::min(b, (unsigned long)kMaxXSide));
    };
    int x = 0, y = 0;
    Place(*box, box->width + side(extents[0], extents[1]), box->height + side(extents[2], extents[3]),
          &x, &y);
    XMoveWindow(box->display, box->xid, x, y);
}

void SetBoxProperties(const Box& box, HWND owner, const std::string& caption, int x, int y) {
    Display* d = box.display;
    X11SetUtf8Title(box.xid, caption.c_str());
    if (owner != nullptr && !owner->destroyed) XSetTransientForHint(d, box.xid, owner->xid);
    Atom type = X11Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(d, box.xid, X11Atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    Atom modal = X11Atom("_NET_WM_STATE_MODAL");
    XChangeProperty(d, box.xid, X11Atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&modal), 1);
    Atom deleteWindow = X11Atom("WM_DELETE_WINDOW");
    XSetWMProtocols(d, box.xid, &deleteWindow, 1);
    XWMHints wmHints = {};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(d, box.xid, &wmHints);
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PPosition | PSize | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->width = hints->min_width = hints->max_width = box.width;
    hints->height = hints->min_height = hints->max_height = box.height;
    XSetWMNormalHints(d, box.xid, hints);
    XFree(hints);
}

void FocusWithoutManager(Display* d, Window xid) {
    if (X11WindowManagerSupports(nullptr)) return;  // a manager gives the focus itself
    X11TrapErrors();  // the window may not be viewable yet
    XSetInputFocus(d, xid, RevertToParent, CurrentTime);
    X11UntrapErrors();
}

bool InButton(const Box& box, int x, int y) {
    const XRectangle& b = box.button;
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
}

void OnBoxEvent(Box* box, XEvent* e) {
    switch (e->type) {
    case Expose: if (e->xexpose.count == 0) Draw(*box); break;
    case MapNotify: FocusWithoutManager(box->display, box->xid); break;
    case PropertyNotify:
        if (e->xproperty.atom == X11Atom("_NET_FRAME_EXTENTS")) CentreFrame(box);
        break;
    case KeyPress: {
        if (X11KeyRepeats(e)) break;
        const KeySym sym = XLookupKeysym(&e->xkey, 0);
        if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space)
            box->done = true;
        break;
    }
    case KeyRelease: X11KeyRepeats(e); break;
    case ButtonPress:
        if (e->xbutton.button == Button1 && InButton(*box, e->xbutton.x, e->xbutton.y)) {
            box->pressed = true;
            Draw(*box);
        }
        break;
    case ButtonRelease:
        if (e->xbutton.button != Button1 || !box->pressed) break;
        box->done = InButton(*box, e->xbutton.x, e->xbutton.y);
        box->pressed = false;
        Draw(*box);
        break;
    case ClientMessage:
        if (e->xclient.format == 32 && Atom(e->xclient.data.l[0]) == X11Atom("WM_DELETE_WINDOW"))
            box->done = true;
        break;
    default: break;
    }
}

// The box's own loop: paints of the program's windows once nothing else
// waits, then the next event.
void RunBox(Box* box) {
    Display* d = box->display;
    while (!box->done) {
        while (XPending(d) == 0) {
            PlatformWindow* w = X11WindowToPaint();
            if (w == nullptr) break;
            w->proc(w, WM_PAINT, 0, 0);
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.xany.window == box->xid) OnBoxEvent(box, &e);
        else X11HandleEvent(&e, true);
    }
}

void ShowBox(Display* d, HWND owner, const std::wstring& text, const std::string& caption) {
    Box box = {};
    box.display = d;
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = X11PixelFromColour(kFace);
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask | PropertyChangeMask;
    box.xid = XCreateWindow(d, RootWindow(d, screen), 0, 0, 1, 1, 0, DefaultDepth(d, screen),
                            InputOutput, DefaultVisual(d, screen), CWBackPixel | CWEventMask,
                            &attributes);
    box.gc = XCreateGC(d, box.xid, 0, nullptr);
    LoadFont(&box);
    Layout(&box, text);
    int x = 0, y = 0;
    Place(box, box.width, box.height, &x, &y);
    XMoveResizeWindow(d, box.xid, x, y, unsigned(box.width), unsigned(box.height));
    SetBoxProperties(box, owner, caption, x, y);
    XMapRaised(d, box.xid);
    RunBox(&box);
    XDestroyWindow(d, box.xid);
    XFreeGC(d, box.gc);
    if (box.font != nullptr) XFreeFont(d, box.font);
    if (owner != nullptr && !owner->destroyed && owner->mapped) FocusWithoutManager(d, owner->xid);
    XFlush(d);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT) {
    const std::wstring body = text ? text : L"";
    const std::string title = Utf8FromWide(caption ? caption : L"");
    std::fprintf(stderr, "%s: %s\n", title.c_str(), Utf8FromWide(body.c_str()).c_str());
    std::fflush(stderr);
    Display* d = X11Display();
    if (d != nullptr) ShowBox(d, owner, body, title);
    return IDOK;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring wideText = WideFromUtf8(text ? text : "");
    const std::wstring wideCaption = WideFromUtf8(caption ? caption : "");
    return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), type);
}
