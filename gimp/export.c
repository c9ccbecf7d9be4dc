/* File > Export As .pvr: a drawable through kestrane_encode, and the
 * settings an export starts from. */
#include <stdio.h>
#include <string.h>

#include <gegl.h>

#include "plugin.h"

/* The layout and mip chain of each DataFormat the encoder writes. */
static const struct {
    /* likeness_of_image searches by data_format, which is unique in the table, and takes the
       layout from the row found: 7 gives twiddled, 16 the small codebook. Whether mips were stored
       comes from the parasite's own field. */
    int data_format, layout, mips;
} kLayouts[] = {
    {1, KESTRANE_LAYOUT_TWIDDLED, 0}, {2, KESTRANE_LAYOUT_TWIDDLED, 1},
    {5, KESTRANE_LAYOUT_TWIDDLED, 0}, {6, KESTRANE_LAYOUT_TWIDDLED, 1},
    {7, KESTRANE_LAYOUT_TWIDDLED, 0}, {8, KESTRANE_LAYOUT_TWIDDLED, 1},
    {3, KESTRANE_LAYOUT_VQ, 0},       {4, KESTRANE_LAYOUT_VQ, 1},
    {16, KESTRANE_LAYOUT_SMALL_VQ, 0}, {17, KESTRANE_LAYOUT_SMALL_VQ, 1},
    {9, KESTRANE_LAYOUT_LINEAR, 0},
};

/* Lists the formats the export dialog offers. likeness_of_image uses it to drop a remembered
   format that is not among them, so that the default stays in place. */
static gboolean encodable_pixel(int pixel_format) {
    switch (pixel_format) {
    case KESTRANE_PIXEL_ARGB1555:
    case KESTRANE_PIXEL_RGB565:
    case KESTRANE_PIXEL_ARGB4444:
    case KESTRANE_PIXEL_INDEX4:
    case KESTRANE_PIXEL_INDEX8: return TRUE;
    default: return FALSE;
    }
}

/* Takes the starting values from the library's own initialiser, so they follow it if it changes.
   Effort is not part of the remembered likeness, so this is where likeness_of_image gets it. */
static void defaults(ExportSettings* settings) {
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    settings->layout = options.layout;
    settings->pixel_format = options.pixel_format;
    settings->mips = options.mips;
    settings->gbix = options.gbix;
    settings->global_index = options.global_index;
    settings->effort = options.effort;
}

/* Records how the opened texture was stored, for a later export to start from. The text written
   here is parsed by likeness_of_image with the same pattern, so the two must change together. */
void remember_likeness(gint32 image, const kestrane_texture_info* info) {
    /* The level count is reduced to a flag. A texture with pixel format 1, data format 3, one
       level and a block with index 7 gives "pixel=1 data=3 mips=0 gbix=1 index=7", provided
       has_gbix is 1. */
    gchar* text = g_strdup_printf("pixel=%d data=%d mips=%d gbix=%d index=%u", info->pixel_format,
                                  info->data_format, info->mip_levels > 1, info->has_gbix,
                                  (unsigned)info->gbix_index);
    /* The length includes the closing NUL. Being persistent, the parasite is saved with the image
       in an XCF file, so the likeness outlasts the session. */
    GimpParasite* parasite =
        gimp_parasite_new(LIKENESS_PARASITE, GIMP_PARASITE_PERSISTENT, (guint32)strlen(text) + 1, text);
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
    g_free(text);
}

/* The defaults go in first, so every field is set on every path: no parasite, unreadable text, or
   a value that is not recognised. */
void likeness_of_image(gint32 image, ExportSettings* settings) {
    defaults(settings);
    GimpParasite* parasite = gimp_image_get_parasite(image, LIKENESS_PARASITE);
    if (!parasite) return;
    /* The parasite may come from an XCF file: read it as untrusted text. */
    gchar* text = g_strndup(gimp_parasite_data(parasite), gimp_parasite_data_size(parasite));
    gimp_parasite_free(parasite);
    int pixel = -1, data = -1, mips = 0, gbix = 0;
    unsigned index = 0;
    /* All five fields must parse before one of them is used, so text that breaks off half way
       leaves the defaults whole instead of a mixture. */
    if (sscanf(text, "pixel=%d data=%d mips=%d gbix=%d index=%u", &pixel, &data, &mips, &gbix, &index) == 5) {
        for (size_t i = 0; i < G_N_ELEMENTS(kLayouts); ++i)
            if (kLayouts[i].data_format == data) settings->layout = kLayouts[i].layout;
        /* Pixel format and layout are judged separately: an unknown one keeps its default while
           the other fields are still taken. */
        if (encodable_pixel(pixel)) settings->pixel_format = pixel;
        settings->mips = mips != 0;
        settings->gbix = gbix != 0;
        settings->global_index = index;
    }
    g_free(text);
}

/* The drawable's pixels as packed 8-bit RGBA, whatever its type. */
static guchar* drawable_rgba(gint32 drawable, gint* width, gint* height, gsize* size, GError** error) {
    *width = gimp_drawable_width(drawable);
    *height = gimp_drawable_height(drawable);
    /* The product is formed in 64 bits: 40000 x 40000 x 4 is 6,400,000,000, more than 32 bits
       hold. */
    const guint64 bytes = (guint64)*width * (guint64)*height * 4;
    /* An empty drawable and a size beyond gsize skip the allocation and end in the same error as a
       failed one. g_try_malloc returns NULL where g_malloc would end the process. */
    guchar* pixels = bytes > 0 && bytes <= G_MAXSIZE ? g_try_malloc((gsize)bytes) : NULL;
    if (!pixels) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "no memory for a %d x %d picture", *width,
                    *height);
        return NULL;
    }
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    /* The pixel format named here makes GEGL convert grey, indexed or deeper drawables on the way
       out. The automatic row stride packs the rows without gaps, width x 4 bytes each, which
       matches the size computed above. */
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, 0, *width, *height), 1.0, babl_format("R'G'B'A u8"), pixels,
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    *size = (gsize)bytes;
    return pixels;
}

/* Turns "dir/tex.pvr" into "dir/tex.pvp". The lower-case extension is the first one palette_beside
   tries, so a later load finds this file before any other spelling. */
static gchar* palette_name(const gchar* texture) {
    gchar* stem = without_extension(texture);
    gchar* palette = g_strconcat(stem, ".pvp", NULL);
    g_free(stem);
    return palette;
}

static gboolean write_outputs(const gchar* filename, const kestrane_encoded* encoded, GError** error) {
    /* The palette first: a texture is never left beside a palette it was
     * not encoded against because the palette could not be written. */
    if (encoded->palette.data) {
        /* Null palette data means that there is no palette to write, and the texture goes out
           alone. */
        gchar* palette = palette_name(filename);
        const gboolean ok = replace_file(palette, encoded->palette.data, encoded->palette.size, error);
        g_free(palette);
        if (!ok) return FALSE;
    }
    return replace_file(filename, encoded->texture.data, encoded->texture.size, error);
}

/* Runs in three steps: the drawable to RGBA, RGBA to an encoded texture in memory, and memory to
   disk. No output is touched until the encoding has succeeded. */
gboolean export_texture(const gchar* filename, gint32 drawable, const ExportSettings* settings,
                        GError** error) {
    gint width = 0, height = 0;
    gsize size = 0;
    guchar* pixels = drawable_rgba(drawable, &width, &height, &size, error);
    if (!pixels) return FALSE;
    kestrane_encode_options options;
    /* Initialised before the settings are copied in, so an option that ExportSettings does not
       carry keeps the library's default. */
    kestrane_encode_options_init(&options);
    options.layout = settings->layout;
    options.pixel_format = settings->pixel_format;
    options.mips = settings->mips;
    options.gbix = settings->gbix;
    options.global_index = settings->global_index;
    options.effort = settings->effort;
    kestrane_encoded encoded;
    /* Zeroed so that a part the encoder leaves alone reads as absent: write_outputs takes a null
       palette pointer to mean no palette. */
    memset(&encoded, 0, sizeof encoded);
    const kestrane_status status = kestrane_encode(&options, pixels, size, width, height, NULL, &encoded);
    g_free(pixels);
    if (status != KESTRANE_OK) {
        /* A refusal brings its own explanation in the result; other failures have just the status
           text. */
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: %s", gimp_filename_to_utf8(filename),
                    status == KESTRANE_ERROR_REFUSED ? encoded.reason : kestrane_strerror(status));
        return FALSE;
    }
    const gboolean ok = write_outputs(filename, &encoded, error);
    /* These buffers came from the library, so they go back through kestrane_free, not g_free,
       whether or not the writing worked. */
    kestrane_free(encoded.texture.data);
    kestrane_free(encoded.palette.data);
    return ok;
}
