// The gdk-pixbuf loader for PVR textures, over libkestrane's C interface.
//
// gdk-pixbuf hands a loader bytes only, in pieces of any size, and never
// the file's name. The loader takes them a step at a time, each step no
// more bytes than its next question needs (the magic, a GBIX block's
// length, the header, the texture), so that how the bytes are cut never
// changes the answer. Once the header is in, the probe tells how many bytes
// the texture's layout reads: the buffer grows only as far as that, and a
// texture the library would refuse once whole (kestrane_rgba_header_verdict),
// for its size or for texels it does not decode, is refused there, before
// its bytes are kept. The picture is
// then decoded once, to RGBA with the texel's own alpha, into a pixbuf that
// owns the library's pixels (no copy). Bytes after the texture are ignored.
// Every refusal is the library's own line (kestrane_rgba_reason), in the
// words kestrane-convert uses, but for the two limits of a loader alone: a
// GBIX block past 64 KiB, and a texture with no pixels.
//
// Index textures take their colours from a palette file beside the
// texture, which a loader cannot find without the name: they load as grey
// levels (4-bit v * 17, 8-bit v), as kestrane-convert shows them without a
// palette.
#include "gdkpixbuf/kestrane_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "kestrane/kestrane.h"

namespace {

// Before the header only a "GBIX" block can come, whose body holds a 4-byte
// index; a longer body than this is refused rather than buffered without
// end.
constexpr uint32_t kMaxGbixBody = 64 * 1024;
// The bytes of "GBIX" and its length field, and of the header.
constexpr size_t kGbixPrefix = 8, kHeaderBytes = 16;
// The largest texture the library decodes to RGBA: 64 Mi pixels of 16-bit
// texels, with a mip chain of a third of that, a codebook and a GBIX block
// ahead; more is refused before it is buffered, whatever the probe says.
constexpr uint64_t kMaxRgbaPixels = uint64_t(64) << 20;
constexpr uint64_t kMaxTextureBytes = kMaxRgbaPixels * 2 * 4 / 3 + kMaxGbixBody + 4096;

// What the bytes are taken for, in order: the magic, a GBIX block's length
// field, the end of the header, the end of the texture.
enum class Step { Magic, GbixLength, Header, Texture };

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer user;
    std::vector<uint8_t> bytes;
    Step step = Step::Magic;
    uint64_t stepEnd = 4;      // the length the step looks at
    bool done = false;         // the picture is handed over, or refused
    bool loaded = false;       // ... and it was handed over
};

void SetError(GError** error, GdkPixbufError code, const char* reason) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "PVR texture: %s", reason);
}

GdkPixbufError ErrorCode(kestrane_status status) {
    switch (status) {
    case KESTRANE_ERROR_NO_MEMORY: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case KESTRANE_ERROR_NOT_DECODED: return GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION;
    default: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

kestrane_rgba_options DecodeOptions() {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.flags = KESTRANE_RGBA_REFUSE_UNDECODED;
    return options;
}

// The library's line for why it refuses these bytes; the status's words
// where it has none (no memory).
void SetReasonError(GError** error, kestrane_status status, const uint8_t* data, size_t size) {
    const kestrane_rgba_options options = DecodeOptions();
    char line[256];
    kestrane_rgba_reason(data, size, &options, line, sizeof line);
    SetError(error, ErrorCode(status), line[0] ? line : kestrane_strerror(status));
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
bool ApplicationAccepts(LoadContext* context, int width, int height, GError** error) {
    if (!context->sizeFunc) return true;
    int w = width, h = height;
    context->sizeFunc(&w, &h, context->user);
    if (w > 0 && h > 0) return true;
    return SetError(error, GDK_PIXBUF_ERROR_FAILED, "the application wants no picture"), false;
}

gboolean Finish(LoadContext* context, GError** error) {
    const kestrane_rgba_options options = DecodeOptions();
    kestrane_rgba_image image{};
    const uint8_t* data = context->bytes.data();
    const size_t size = context->bytes.size();
    const kestrane_status status = kestrane_decode_rgba(data, size, &options, nullptr, &image);
    context->done = true;
    if (status != KESTRANE_OK) return SetReasonError(error, status, data, size), FALSE;
    GdkPixbuf* pixbuf = image.pixels ? WrapPixels(image) : nullptr;
    if (!pixbuf) {
        kestrane_free(image.pixels);
        return SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        kestrane_strerror(KESTRANE_ERROR_NO_MEMORY)),
               FALSE;
    }
    if (context->preparedFunc) context->preparedFunc(pixbuf, nullptr, context->user);
    if (context->updatedFunc)
        context->updatedFunc(pixbuf, 0, 0, image.width, image.height, context->user);
    g_object_unref(pixbuf);
    std::vector<uint8_t>().swap(context->bytes);
    context->loaded = true;
    return TRUE;
}

// The magic is in: the header follows at once, or after a GBIX block's
// length field.
bool ReadMagic(LoadContext* context, GError** error) {
    const uint8_t* magic = context->bytes.data();
    if (std::memcmp(magic, "PVRT", 4) == 0) {
        context->step = Step::Header, context->stepEnd = kHeaderBytes;
        return true;
    }
    if (std::memcmp(magic, "GBIX", 4) == 0) {
        context->step = Step::GbixLength, context->stepEnd = kGbixPrefix;
        return true;
    }
    SetReasonError(error, KESTRANE_ERROR_NOT_TEXTURE, magic, 4);
    return false;
}

// A GBIX block's length field is in: the header follows its body.
bool ReadGbixLength(LoadContext* context, GError** error) {
    const uint8_t* field = context->bytes.data() + 4;
    const uint32_t body = uint32_t(field[0]) | uint32_t(field[1]) << 8 |
                          uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
    if (body > kMaxGbixBody) {
        char line[128];
        g_snprintf(line, sizeof line,
                   "GBIX block too long: its body is %u bytes; at most %u bytes (64 KiB) are kept "
                   "before the header",
                   unsigned(body), unsigned(kMaxGbixBody));
        return SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, line), false;
    }
    context->step = Step::Header, context->stepEnd = kGbixPrefix + body + kHeaderBytes;
    return true;
}

// The header is in: the library gives the verdict the whole texture will
// get, so a texture it refuses (too large, outside its layout's limits,
// texels it does not decode) is refused now, in the words its whole file
// gets, with none of its texels kept; the probe says how far it reaches.
bool ReadHeader(LoadContext* context, GError** error) {
    const uint8_t* data = context->bytes.data();
    const size_t size = context->bytes.size();
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    if (kestrane_probe(data, size, &info) != KESTRANE_OK)
        return SetReasonError(error, KESTRANE_ERROR_NOT_TEXTURE, data, size), false;
    if (info.width <= 0 || info.height <= 0)
        return SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the texture has no pixels"), false;
    const kestrane_rgba_options options = DecodeOptions();
    char line[256];
    const kestrane_status verdict = kestrane_rgba_header_verdict(data, size, &options, line, sizeof line);
    if (verdict != KESTRANE_OK)
        return SetError(error, ErrorCode(verdict), line[0] ? line : kestrane_strerror(verdict)), false;
    if (info.bytes_needed > kMaxTextureBytes) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, kestrane_strerror(KESTRANE_ERROR_TOO_LARGE));
        return false;
    }
    if (!ApplicationAccepts(context, info.width, info.height, error)) return false;
    context->step = Step::Texture;
    context->stepEnd = std::max<uint64_t>(info.bytes_needed, size);
    return true;
}

// The step whose bytes are all in, and the decoding once the texture's
// are; false with *error set for a texture that can never load.
bool Advance(LoadContext* context, GError** error) {
    switch (context->step) {
    case Step::Magic: return ReadMagic(context, error);
    case Step::GbixLength: return ReadGbixLength(context, error);
    case Step::Header:
        if (!ReadHeader(context, error)) return false;
        // A texture whose header is all it reads is whole already.
        return context->bytes.size() < context->stepEnd || Finish(context, error);
    case Step::Texture: return Finish(context, error);
    }
    return false;
}

// Room for `more` bytes, doubling as bytes come but never past the step's
// end: a header alone that states a large texture takes no memory for it
// until its bytes arrive.
void MakeRoom(LoadContext* context, size_t more) {
    std::vector<uint8_t>& bytes = context->bytes;
    if (bytes.capacity() - bytes.size() >= more) return;
    const size_t room = std::max(bytes.capacity() * 2, bytes.size() + more);
    bytes.reserve(std::min(room, size_t(context->stepEnd)));
}

// Takes as many of the new bytes as the step still lacks; returns how many.
bool Append(LoadContext* context, const guchar* data, size_t size, size_t* taken,
            GError** error) {
    const size_t take = size_t(std::min<uint64_t>(size, context->stepEnd - context->bytes.size()));
    try {
        MakeRoom(context, take);
        context->bytes.insert(context->bytes.end(), data, data + take);
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                 kestrane_strerror(KESTRANE_ERROR_NO_MEMORY));
        return false;
    }
    *taken = take;
    return true;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer user, GError** error) {
    auto* context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, user, {}};
    if (!context) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                 kestrane_strerror(KESTRANE_ERROR_NO_MEMORY));
    }
    return context;
}

gboolean LoadIncrement(gpointer data, const guchar* bytes, guint size, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    if (context->done) return context->loaded;
    for (size_t left = size, taken = 0; left > 0 && !context->done; bytes += taken, left -= taken) {
        if (!Append(context, bytes, left, &taken, error) ||
            (context->bytes.size() == context->stepEnd && !Advance(context, error))) {
            context->done = true;
            return FALSE;
        }
    }
    return TRUE;
}

gboolean StopLoad(gpointer data, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    const gboolean loaded = context->loaded;
    // A refusal was reported by the call that made it; only a texture that
    // never came whole is reported here, in the library's words for the
    // bytes that came.
    if (!context->done) {
        const kestrane_status status =
            context->step == Step::Texture ? KESTRANE_ERROR_TRUNCATED : KESTRANE_ERROR_NOT_TEXTURE;
        SetReasonError(error, status, context->bytes.data(), context->bytes.size());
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
