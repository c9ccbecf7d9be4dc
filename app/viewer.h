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
