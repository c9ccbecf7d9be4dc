/* GIMP 2.10's file plug-in for PVR textures, over libkestrane: what the
 * load, export and dialog parts share. */
#ifndef KESTRANE_GIMP_PLUGIN_H
#define KESTRANE_GIMP_PLUGIN_H

#include <libgimp/gimp.h>

#include <kestrane/kestrane.h>

#define LOAD_PROC "file-pvr-load"
#define EXPORT_PROC "file-pvr-export"
#define PLUG_IN_BINARY "file-kestrane"
/* The texture an image was opened from, kept with the image (and in XCF
 * files) so that its export starts from the same settings. */
#define LIKENESS_PARASITE "kestrane-texture"

/* What an export writes; -1 in any field of a script's call means "as the
 * texture the image was opened from, else kestrane-encode's default". */
typedef struct {
    gint layout;       /* a KESTRANE_LAYOUT_ value */
    gint pixel_format; /* a KESTRANE_PIXEL_ value */
    gint mips;         /* 0 or 1 */
    gint gbix;         /* 0 or 1 */
    guint32 global_index;
    gint effort;       /* a KESTRANE_EFFORT_ value */
} ExportSettings;

/* Loads level `mip_level` of the texture at `filename` (the palette beside
 * it for index textures), or the level the user picks when interactive and
 * the texture stores several. -1 with *error set on failure. */
gint32 load_texture(const gchar* filename, gint mip_level, gboolean interactive, GError** error);

/* Writes the drawable as a texture at `filename` (and its palette beside it
 * for index formats). FALSE with *error set on failure. */
gboolean export_texture(const gchar* filename, gint32 drawable, const ExportSettings* settings,
                        GError** error);

/* The settings an export of `image` starts from: those of the texture it
 * was opened from, else kestrane-encode's defaults. */
void likeness_of_image(gint32 image, ExportSettings* settings);
void remember_likeness(gint32 image, const kestrane_texture_info* info);

/* Dialogs (dialogs.c). FALSE when the user cancels. */
gboolean pick_mip_level(const gchar* filename, const kestrane_texture_info* info, gint* level);
gboolean export_dialog(ExportSettings* settings);

/* Bounded whole-file reads (files.c): at most `limit` bytes, refusing a
 * longer file when `refuse_longer` is set, else reading its start. */
gboolean read_bounded(const gchar* filename, gsize limit, gboolean refuse_longer, guchar** data,
                      gsize* size, GError** error);
/* The path without its file name's extension, newly allocated. */
gchar* without_extension(const gchar* path);
/* The palette file kestrane-convert takes for a texture: the same name with
 * the extension ".pvp" in any case; NULL when there is none. */
gchar* palette_beside(const gchar* texture);
/* Writes `size` bytes to `filename` through a temporary file and a rename. */
gboolean replace_file(const gchar* filename, const guchar* data, gsize size, GError** error);

#endif
