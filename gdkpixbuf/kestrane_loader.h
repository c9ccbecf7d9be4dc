// The gdk-pixbuf loader's two entry points under names of their own, so
// that the fuzz target can link the loader's source and call them as
// gdk-pixbuf does; the module exports them as fill_vtable and fill_info.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

extern "C" {
void kestrane_pixbuf_fill_vtable(GdkPixbufModule* module);
void kestrane_pixbuf_fill_info(GdkPixbufFormat* info);
}
