// The program's icon on its X windows, for task bars, window lists and
// window frames. Not part of the program's list of calls.
#pragma once

#include <X11/Xlib.h>

// Sets _NET_WM_ICON on `xid`: the built-in sizes as a CARDINAL array of
// width, height and ARGB pixels each, as many as one request can carry.
void X11SetWindowIcon(Window xid);
