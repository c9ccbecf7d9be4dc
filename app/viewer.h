// The viewer shell: one colour-keyed window showing "out.bmp".
#pragma once

#include "platform/platform.h"

extern LPWSTR g_SourcePath;   // the texture to show: argument 1 of the command line
extern HWND g_MainWindow;     // null until CreateWindowExW has returned
extern HBITMAP g_Bitmap;      // "out.bmp" as loaded; null after a failed load
extern int g_WindowFitted;    // 1 once the window has taken the bitmap's size

// Runs the viewer and returns the process exit code: 0 after the window was
// closed, -1 after a start-up failure. Only `instance` is used; the command
// line is read again in wide characters.
int ViewerMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState);

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the main window the outer size for a bitmap of width by height.
// Returns 1 once the resize is requested, 0 while g_MainWindow is null.
int FitWindowToImage(int width, int height);

// ---- The viewer's conversion (app/convert_texture.cpp) ----

// True in kestrane, false in kestrane-opaque: defined by the one variant
// file each program links (app/variant_keyed.cpp, app/variant_opaque.cpp).
extern const bool kViewerKeysColour;

// The viewer's conversion: g_SourcePath to "out.bmp" in the current
// directory, with the colour key when kViewerKeysColour is set. Shows the
// "INVALID" box, with the path as its text, when the source cannot be
// opened; every other failure is silent. Returns 0 on success, -1 on failure.
int ConvertTexture();

// Viewers started together in one folder take turns with its "out.bmp": a
// viewer holds the turn from its conversion to its load of the bitmap, so
// that no viewer loads a bitmap another has just written. The turn is a
// mutex named after the current directory (the POSIX layer's: a lock on the
// folder itself). Null when it did not come within `milliseconds` or cannot
// be had at all; EndOutputTurn gives it back.
constexpr DWORD kOutputTurnWaitMs = 10000;
HANDLE TakeOutputTurn(DWORD milliseconds);
void EndOutputTurn(HANDLE turn);

