// The viewer window. The texture is converted while the window is being
// created, "out.bmp" is loaded back, and every paint copies it unscaled
// into the client area. The magenta colour key makes the texels that the
// conversion painted magenta see-through.
#include "app/viewer.h"

#include <cstring>

HWND g_MainWindow = nullptr;
HBITMAP g_Bitmap = nullptr;
int g_WindowFitted = 0;

namespace {

const char kNoArgumentText[] =
    "Unable to parse command line\nor No .PVR supplied\n\nDrag and Drop a PVR onto this EXE";
const char kLoadFailedText[] = "Failed to load image";
const char kAboutText[] = "Kestrane: a small, fast viewer for PVR textures.";
const COLORREF kColourKey = 0x00FF00FF;

// The frame is not measured: these fixed additions give the outer size.
const int kFrameWidth = 16, kFrameHeight = 39;

void ShowAbout() { MessageBoxA(g_MainWindow, kAboutText, "About", MB_OK); }

// Runs inside CreateWindowExW, before g_MainWindow is set: boxes are owned
// by the window being created.
void OnCreate(HWND window) {
    // Viewers opened together in one folder each load the bitmap of their
    // own conversion: the turn spans both. One that cannot have its turn
    // shows nothing rather than another viewer's picture.
    HANDLE turn = TakeOutputTurn(kOutputTurnWaitMs);
    // A failed conversion must not show a stale "out.bmp" from an earlier
    // run as if it were this texture.
    if (turn != nullptr && ConvertTexture() == 0)
        g_Bitmap = static_cast<HBITMAP>(
            LoadImageW(nullptr, L"out.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (turn != nullptr) EndOutputTurn(turn);
    if (g_Bitmap == nullptr) {
        MessageBoxA(window, kLoadFailedText, "Error", MB_OK);
        PostQuitMessage(-1);
    }
}

void OnPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(window, &paint);
    // Without a bitmap (a failed load, before the loop ends at the pending
    // quit) the class background is all there is to show.
    if (g_Bitmap != nullptr) {
        HDC source = CreateCompatibleDC(target);
        HGDIOBJ previous = SelectObject(source, g_Bitmap);
        BITMAP bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        GetObjectA(g_Bitmap, sizeof bitmap, &bitmap);
        // Fitted once, at the first paint: never again after maximise/restore.
        if (g_WindowFitted == 0 && FitWindowToImage(bitmap.bmWidth, bitmap.bmHeight) != 0)
            g_WindowFitted = 1;
        BitBlt(target, 0, 0, bitmap.bmWidth, bitmap.bmHeight, source, 0, 0, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
    }
    EndPaint(window, &paint);
}

// The whole client area answers as caption, so a drag anywhere on the
// image moves the window.
LRESULT OnHitTest(WPARAM wParam, LPARAM lParam) {
    const LRESULT hit = DefWindowProcA(g_MainWindow, WM_NCHITTEST, wParam, lParam);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// Bit 30 of a key-down's lParam: the key was already down, so this is an
// auto-repeat of a key being held.
bool IsAutoRepeat(LPARAM keyFlags) { return (keyFlags & (LPARAM{1} << 30)) != 0; }

void OnKeyDown(HWND window, WPARAM key, LPARAM keyFlags) {
    // A held Space would open a box at every repeat.
    if (IsAutoRepeat(keyFlags)) return;
    // The default close destroys the window before SendMessageA returns.
    if (key == VK_ESCAPE) SendMessageA(window, WM_CLOSE, 0, 0);
    else if (key == VK_SPACE) ShowAbout();
}

}  // namespace

int FitWindowToImage(int width, int height) {
    if (g_MainWindow == nullptr) return 0;
    // Neither the Z order nor activation is excluded: the window comes to
    // the top and becomes active.
    SetWindowPos(g_MainWindow, HWND_TOP, 0, 0, width + kFrameWidth, height + kFrameHeight,
                 SWP_NOMOVE | SWP_NOOWNERZORDER);
    return 1;
}

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: OnCreate(window); break;
    case WM_DESTROY: PostQuitMessage(0); break;
    case WM_PAINT: OnPaint(window); break;
    case WM_NCHITTEST: return OnHitTest(wParam, lParam);  // no default processing
    case WM_KEYDOWN: OnKeyDown(window, wParam, lParam); break;
    // Only a release the platform reports as client-area arrives here: the
    // hit test makes most of them caption messages.
    case WM_RBUTTONUP: ShowAbout(); break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

// Every field zero but these: class style 0, no icon, no menu.
void BuildViewerClass(HINSTANCE instance, WNDCLASSW* windowClass) {
    std::memset(windowClass, 0, sizeof *windowClass);
    windowClass->lpfnWndProc = ViewerWindowProc;
    windowClass->hInstance = instance;
    windowClass->hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass->hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass->lpszClassName = L"Kestrane";
}

// A layered window stays off the screen until its colour key is set.
void ShowWithColourKey(HWND window) {
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    SetWindowLongA(window, GWL_STYLE, style & ~LONG(WS_THICKFRAME));
    SetLayeredWindowAttributes(window, kColourKey, 0, LWA_COLORKEY);
}

int RunMessageLoop() {
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return int(message.wParam);
}

}  // namespace

int ViewerMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW windowClass;
    BuildViewerClass(instance, &windowClass);
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count < 2) {
        MessageBoxA(nullptr, kNoArgumentText, "Error", MB_OK);
        return -1;
    }
    g_SourcePath = args[1];  // the argument vector lives until the process ends
    // Without a class or a window nothing could end the message loop.
    if (RegisterClassW(&windowClass) == 0) return -1;
    // The creation message converts the texture and loads the bitmap.
    HWND window = CreateWindowExW(WS_EX_LAYERED, L"Kestrane", L"Kestrane",
                                  WS_VISIBLE | WS_OVERLAPPEDWINDOW, 100, 100, 512, 512, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) return -1;
    g_MainWindow = window;
    ShowWithColourKey(window);
    return RunMessageLoop();
}
