// libFuzzer target: the gdk-pixbuf loader through the entry points
// gdk-pixbuf calls (begin_load, load_increment in pieces, stop_load), on
// hostile bytes. The input's length picks the size of the pieces, so one
// byte at a time and larger runs are all fed, and every input is a whole
// file as the seeds are.
//
// Beyond the sanitizers' part: a pixbuf is handed over at most once, before
// loading reports success, and holds exactly its sides' RGBA.
#include <cstdint>
#include <cstdlib>

#include "gdkpixbuf/kestrane_loader.h"
#include "kestrane/kestrane.h"

namespace {

// A texture of a format whose texels are never read states a picture of up
// to 64 Mi pixels in 16 bytes; past this the run would time the library's
// fill of opaque black rather than the loader, so such inputs are skipped.
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;

bool PictureTooLarge(const uint8_t* data, size_t size) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    if (kestrane_probe(data, size, &info) != KESTRANE_OK) return false;
    return uint64_t(info.width) * uint64_t(info.height) > kMaxPixels;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

struct Seen {
    GdkPixbuf* pixbuf = nullptr;
    int prepared = 0, updated = 0;
};

void Prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer user) {
    auto* seen = static_cast<Seen*>(user);
    ++seen->prepared;
    seen->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void Updated(GdkPixbuf*, int, int, int, int, gpointer user) { ++static_cast<Seen*>(user)->updated; }

void Sized(int* width, int* height, gpointer) { Require(*width > 0 && *height > 0); }

// Every byte of the pixbuf is read, so a short block shows as a finding.
void CheckPixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    Require(gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_rowstride(pixbuf) == 4 * w);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
}

bool Feed(GdkPixbufModule* module, gpointer context, const uint8_t* data, size_t size,
          size_t piece) {
    for (size_t at = 0; at < size; at += piece) {
        GError* error = nullptr;
        const size_t n = size - at < piece ? size - at : piece;
        if (!module->load_increment(context, data + at, guint(n), &error)) {
            Require(error != nullptr);
            g_error_free(error);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        kestrane_pixbuf_fill_vtable(&m);
        return m;
    }();
    if (size == 0 || PictureTooLarge(data, size)) return 0;
    const size_t pieces[] = {1, 1 + size % 61, 4096};
    const size_t piece = pieces[size % 3];
    Seen seen;
    GError* error = nullptr;
    gpointer context = module.begin_load(Sized, Prepared, Updated, &seen, &error);
    Require(context != nullptr);
    const bool fed = Feed(&module, context, data, size, piece);
    const bool loaded = module.stop_load(context, fed ? &error : nullptr);
    Require(!(fed && !loaded) || error != nullptr);
    if (error) g_error_free(error);
    Require(seen.prepared == (loaded ? 1 : 0) && seen.updated == seen.prepared);
    if (seen.pixbuf) {
        CheckPixbuf(seen.pixbuf);
        g_object_unref(seen.pixbuf);
    }
    return 0;
}
