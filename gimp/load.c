/* File > Open: a texture file into a new RGBA image, through
 * kestrane_probe and kestrane_decode_rgba. A texture that cannot be opened,
 * or whose texels the library does not decode, is refused with the
 * library's reason (kestrane_rgba_reason), before anything of its size is
 * taken. */
#include <string.h>

#include <gegl.h>

#include "plugin.h"

/* The start of a file that holds every header the probe reads; a texture
 * needing more is read again, as far as its layout reaches. */
#define PROBE_BYTES ((gsize)1 << 20)
/* No decodable texture is longer (the largest layouts at their limits hold
 * well under this), so a longer file is read only this far. */
#define TEXTURE_LIMIT ((gsize)256 << 20)
/* A "PVPL" palette needs 16 + 65535 x 4 bytes at most; a text palette
 * longer than this is refused, as kestrane-convert refuses it. */
#define PALETTE_LIMIT ((gsize)4 << 20)

/* The RGBA options every decoding here takes: a texture whose texels are
 * not decoded is refused, not shown black. */
static void init_options(kestrane_rgba_options* options) {
    kestrane_rgba_options_init(options);
    options->flags = KESTRANE_RGBA_REFUSE_UNDECODED;
}

/* The library's reason the bytes are refused with these options, as
 * kestrane-convert words it. */
static gboolean library_error(GError** error, const gchar* filename, const guchar* data, gsize size,
                              const kestrane_rgba_options* options) {
    gchar reason[256];
    kestrane_rgba_reason(data, size, options, reason, sizeof reason);
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: %s", gimp_filename_to_utf8(filename),
                reason[0] != '\0' ? reason : kestrane_strerror(KESTRANE_ERROR_NO_MEMORY));
    return FALSE;
}

/* The texture's bytes, as far as its header says it reaches, and its facts. */
static gboolean read_texture(const gchar* filename, guchar** data, gsize* size,
                             kestrane_texture_info* info, GError** error) {
    if (!read_bounded(filename, PROBE_BYTES, FALSE, data, size, error)) return FALSE;
    kestrane_texture_info_init(info);
    kestrane_status status = kestrane_probe(*data, *size, info);
    if (status == KESTRANE_OK && info->bytes_needed > *size && *size == PROBE_BYTES) {
        g_free(*data);
        const gsize want = info->bytes_needed < TEXTURE_LIMIT ? (gsize)info->bytes_needed : TEXTURE_LIMIT;
        if (!read_bounded(filename, want, FALSE, data, size, error)) return FALSE;
        status = kestrane_probe(*data, *size, info);
    }
    if (status != KESTRANE_OK || !info->decodes || info->undecoded != KESTRANE_UNDECODED_NONE) {
        kestrane_rgba_options options;
        init_options(&options);
        library_error(error, filename, *data, *size, &options);
        g_free(*data);
        *data = NULL;
        return FALSE;
    }
    return TRUE;
}

/* The palette beside an index texture, or none (the image is then grey). */
static gboolean read_palette(const gchar* filename, guchar** palette, gsize* size, GError** error) {
    *palette = NULL;
    *size = 0;
    gchar* name = palette_beside(filename);
    if (!name) return TRUE;
    gboolean ok = read_bounded(name, PALETTE_LIMIT + 1, FALSE, palette, size, error);
    if (ok && *size > PALETTE_LIMIT && memcmp(*palette, "PVPL", 4) != 0) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: a text palette longer than %d MiB",
                    gimp_filename_to_utf8(name), (int)(PALETTE_LIMIT >> 20));
        g_free(*palette);
        *palette = NULL;
        ok = FALSE;
    }
    g_free(name);
    return ok;
}

static gint32 new_image(const gchar* filename, const kestrane_rgba_image* rgba) {
    const gint32 image = gimp_image_new(rgba->width, rgba->height, GIMP_RGB);
    gimp_image_set_filename(image, filename);
    const gint32 layer = gimp_layer_new(image, "Texture", rgba->width, rgba->height, GIMP_RGBA_IMAGE,
                                        100.0, GIMP_LAYER_MODE_NORMAL);
    gimp_image_insert_layer(image, layer, -1, 0);
    GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
    gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, rgba->width, rgba->height), 0,
                    babl_format("R'G'B'A u8"), rgba->pixels, GEGL_AUTO_ROWSTRIDE);
    g_object_unref(buffer);
    return image;
}

static gboolean decode(const gchar* filename, const guchar* data, gsize size, gint mip_level,
                       kestrane_rgba_image* rgba, GError** error) {
    guchar* palette = NULL;
    gsize palette_size = 0;
    if (!read_palette(filename, &palette, &palette_size, error)) return FALSE;
    kestrane_rgba_options options;
    init_options(&options);
    options.palette = palette;
    options.palette_size = palette_size;
    options.mip_level = mip_level;
    const kestrane_status status = kestrane_decode_rgba(data, size, &options, NULL, rgba);
    if (status != KESTRANE_OK) library_error(error, filename, data, size, &options);
    g_free(palette);
    if (status != KESTRANE_OK) return FALSE;
    if (rgba->width == 0 || rgba->height == 0) {
        kestrane_free(rgba->pixels);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: the texture has no pixels",
                    gimp_filename_to_utf8(filename));
        return FALSE;
    }
    return TRUE;
}

gint32 load_texture(const gchar* filename, gint mip_level, gboolean interactive, GError** error) {
    guchar* data = NULL;
    gsize size = 0;
    kestrane_texture_info info;
    if (!read_texture(filename, &data, &size, &info, error)) return -1;
    if (interactive && info.mip_levels > 1 && !pick_mip_level(filename, &info, &mip_level)) {
        g_free(data);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: opening cancelled",
                    gimp_filename_to_utf8(filename));
        return -1;
    }
    if (mip_level < 0 || mip_level >= info.mip_levels) {
        g_free(data);
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: mip level %d, of %d stored",
                    gimp_filename_to_utf8(filename), mip_level, info.mip_levels);
        return -1;
    }
    kestrane_rgba_image rgba;
    const gboolean decoded = decode(filename, data, size, mip_level, &rgba, error);
    g_free(data);
    if (!decoded) return -1;
    if (rgba.grey && interactive)
        g_message("%s: no palette beside the texture, so its indices are shown as grey levels",
                  gimp_filename_to_utf8(filename));
    const gint32 image = new_image(filename, &rgba);
    kestrane_free(rgba.pixels);
    remember_likeness(image, &info);
    return image;
}
