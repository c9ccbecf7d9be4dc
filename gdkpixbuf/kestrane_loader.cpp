// The gdk-pixbuf loader for PVR textures, over libkestrane's C interface.
//
// gdk-pixbuf hands a loader bytes only, in pieces of any size, and never
// the file's name. The loader keeps them until the texture is whole: the
// probe tells, from the header on, how many bytes the texture's layout
// reads, so the buffer grows only as far as that, and never past what the
// library could decode at all. The picture is then decoded once, to RGBA
// with the texel's own alpha, into a pixbuf that owns the library's pixels
// (no copy). Bytes after the texture are ignored.
//
// Index textures take their colours from a palette file beside the
// texture, which a loader cannot find without the name: they load as grey
// levels (4-bit v * 17, 8-bit v), as kestrane-convert shows them without a
// palette.
#include "gdkpixbuf/kestrane_loader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "kestrane/kestrane.h"

namespace {

// Before the header is found only a "GBIX" block can come first, whose body
// holds a 4-byte index; a longer body than this is refused rather than
// buffered without end.
constexpr size_t kMaxBytesBeforeHeader = 64 * 1024;
// The largest texture the library decodes to RGBA: 64 Mi pixels of 16-bit
// texels, with a mip chain of a third of that, a codebook and a GBIX block
// ahead; more is refused before it is buffered.
constexpr uint64_t kMaxRgbaPixels = uint64_t(64) << 20;
constexpr uint64_t kMaxTextureBytes = kMaxRgbaPixels * 2 * 4 / 3 + kMaxBytesBeforeHeader + 4096;

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer user;
    std::vector<uint8_t> bytes;
    uint64_t bytesNeeded = 0;  // 0 until the probe has found the header
    bool done = false;         // the picture is handed over, or refused
    bool loaded = false;       // ... and it was handed over
};

void SetError(GError** error, GdkPixbufError code, const char* reason) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "PVR texture: %s", reason);
}

void SetStatusError(GError** error, kestrane_status status) {
    const GdkPixbufError code = status == KESTRANE_ERROR_NO_MEMORY
                                    ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                    : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    SetError(error, code, kestrane_strerror(status));
}

void FreePixels(guchar* pixels, gpointer) { kestrane_free(pixels); }

// The pixbuf over the library's pixels; it frees them when it goes.
GdkPixbuf* WrapPixels(const kestrane_rgba_image& image) {
    return gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                    image.height, image.width * 4, FreePixels, nullptr);
}

// Tells the application the picture's size as soon as the header is in. It
// may ask for another; gdk-pixbuf scales the whole picture afterwards, so
// only a refusal (a side of 0: the caller wants no picture) matters here.
bool SizeAccepted(LoadContext* context, int width, int height, GError** error) {
    if (width <= 0 || height <= 0)
        return SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the texture has no pixels"), false;
    if (!context->sizeFunc) return true;
    int w = width, h = height;
    context->sizeFunc(&w, &h, context->user);
    if (w > 0 && h > 0) return true;
    return SetError(error, GDK_PIXBUF_ERROR_FAILED, "the application wants no picture"), false;
}

gboolean Finish(LoadContext* context, GError** error) {
    kestrane_rgba_image image{};
    const kestrane_status status = kestrane_decode_rgba(
        context->bytes.data(), context->bytes.size(), nullptr, nullptr, &image);
    context->done = true;
    if (status != KESTRANE_OK) return SetStatusError(error, status), FALSE;
    GdkPixbuf* pixbuf = image.pixels ? WrapPixels(image) : nullptr;
    if (!pixbuf) {
        kestrane_free(image.pixels);
        return SetStatusError(error, KESTRANE_ERROR_NO_MEMORY), FALSE;
    }
    if (context->preparedFunc) context->preparedFunc(pixbuf, nullptr, context->user);
    if (context->updatedFunc)
        context->updatedFunc(pixbuf, 0, 0, image.width, image.height, context->user);
    g_object_unref(pixbuf);
    std::vector<uint8_t>().swap(context->bytes);
    context->loaded = true;
    return TRUE;
}

// Learns from the probe how long the texture is, once its header is in.
// Returns false with *error set for a texture that can never load.
bool LearnExtent(LoadContext* context, GError** error) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    if (kestrane_probe(context->bytes.data(), context->bytes.size(), &info) != KESTRANE_OK) {
        if (context->bytes.size() <= kMaxBytesBeforeHeader) return true;
        return SetStatusError(error, KESTRANE_ERROR_NOT_TEXTURE), false;
    }
    if (info.verdict != KESTRANE_OK && info.verdict != KESTRANE_ERROR_TRUNCATED)
        return SetStatusError(error, info.verdict), false;
    if (info.bytes_needed > kMaxTextureBytes)
        return SetStatusError(error, KESTRANE_ERROR_TOO_LARGE), false;
    context->bytesNeeded = info.bytes_needed;
    return SizeAccepted(context, info.width, info.height, error);
}

// Room for `more` bytes, doubling as bytes come but never past the texture's
// extent once it is known: a header alone that states a large texture
// takes no memory for it until its bytes arrive.
void MakeRoom(LoadContext* context, size_t more) {
    std::vector<uint8_t>& bytes = context->bytes;
    if (bytes.capacity() - bytes.size() >= more) return;
    size_t room = std::max(bytes.capacity() * 2, bytes.size() + more);
    if (context->bytesNeeded) room = std::min(room, size_t(context->bytesNeeded));
    bytes.reserve(room);
}

// Takes as many of the new bytes as the texture still lacks.
bool Append(LoadContext* context, const guchar* data, guint size, GError** error) {
    size_t take = size;
    if (context->bytesNeeded) {
        const uint64_t lacking = context->bytesNeeded - context->bytes.size();
        if (take > lacking) take = size_t(lacking);
    }
    try {
        MakeRoom(context, take);
        context->bytes.insert(context->bytes.end(), data, data + take);
    } catch (const std::bad_alloc&) {
        return SetStatusError(error, KESTRANE_ERROR_NO_MEMORY), false;
    }
    return true;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError** error) {
    auto* context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, user, {}};
    if (!context) SetStatusError(error, KESTRANE_ERROR_NO_MEMORY);
    return context;
}

gboolean LoadIncrement(gpointer data, const guchar* bytes, guint size, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    if (context->done) return context->loaded;
    if (!Append(context, bytes, size, error) ||
        (!context->bytesNeeded && !LearnExtent(context, error))) {
        context->done = true;
        return FALSE;
    }
    if (context->bytesNeeded && context->bytes.size() >= context->bytesNeeded)
        return Finish(context, error);
    return TRUE;
}

gboolean StopLoad(gpointer data, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    const gboolean loaded = context->loaded;
    // A refusal was reported by the call that made it; only a texture that
    // never came whole is reported here.
    if (!context->done) {
        SetStatusError(error, context->bytesNeeded ? KESTRANE_ERROR_TRUNCATED
                                                   : KESTRANE_ERROR_NOT_TEXTURE);
    }
    delete context;
    return loaded;
}

}  // namespace

extern "C" {

void kestrane_pixbuf_fill_vtable(GdkPixbufModule* module) {
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

void kestrane_pixbuf_fill_info(GdkPixbufFormat* info) {
    // The same magic as the MIME type's (desktop/kestrane-mime.xml).
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("PVRT"), nullptr, 100},
        {const_cast<char*>("GBIX"), nullptr, 100},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-pvr", nullptr};
    static const gchar* extensions[] = {"pvr", nullptr};
    info->name = const_cast<gchar*>("kestrane");
    info->signature = signature;
    info->description = const_cast<gchar*>("PVR texture");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) { kestrane_pixbuf_fill_vtable(module); }
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) { kestrane_pixbuf_fill_info(info); }

}  // extern "C"
