/* The plug-in's procedures: what GIMP registers, and the dispatch of a call
 * to load or export, interactive or from a script. */
#include <string.h>

#include <gegl.h>
#include "plugin.h"

#include <libgimp/gimpui.h>

/* run_load reads these by position: 0, 1 and 3. The mip level comes after the three arguments of
   an ordinary file load, and a call without it opens level 0. */
static const GimpParamDef kLoadArgs[] = {
    {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
    {GIMP_PDB_STRING, "filename", "The name of the file to load"},
    {GIMP_PDB_STRING, "raw-filename", "The name entered"},
    {GIMP_PDB_INT32, "mip-level", "The mip level to open: 0 is the full size, 1 half of it"},
};
/* The status is not listed here: it travels in values[0], and the image follows in values[1]. */
static const GimpParamDef kLoadResults[] = {{GIMP_PDB_IMAGE, "image", "Output image"}};

/* From position 5 on, the order must match the fields array in take_script_values, which assigns
   by position and not by name. */
static const GimpParamDef kExportArgs[] = {
    {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
    {GIMP_PDB_IMAGE, "image", "Input image"},
    {GIMP_PDB_DRAWABLE, "drawable", "Drawable to export"},
    {GIMP_PDB_STRING, "filename", "The name of the file to export the image in"},
    {GIMP_PDB_STRING, "raw-filename", "The name entered"},
    {GIMP_PDB_INT32, "layout", "-1 as the texture opened, 0 twiddled, 1 vq, 2 small vq, 3 linear"},
    {GIMP_PDB_INT32, "pixel-format", "-1 as the texture opened, 0 1555, 1 565, 2 4444, 5 index4, 6 index8"},
    {GIMP_PDB_INT32, "mips", "-1 as the texture opened, 0 none, 1 the mip chain"},
    {GIMP_PDB_INT32, "gbix", "-1 as the texture opened, 0 none, 1 a GBIX block"},
    {GIMP_PDB_INT32, "global-index", "-1 as the texture opened, else the GBIX block's index (0 to 2^31 - 1)"},
    {GIMP_PDB_INT32, "effort", "-1 normal, 0 fast, 1 normal, 2 most"},
};

static void query(void) {
    gimp_install_procedure(LOAD_PROC, "Loads PVR textures", "Loads PVR textures (\"PVRT\" blocks, optionally behind a \"GBIX\" block) with libkestrane; the palette of an index texture is the .pvp file beside it",
                           "The Kestrane authors", "The Kestrane authors", "2026", "PVR texture", NULL,
                           GIMP_PLUGIN, G_N_ELEMENTS(kLoadArgs), G_N_ELEMENTS(kLoadResults), kLoadArgs,
                           kLoadResults);
    gimp_register_file_handler_mime(LOAD_PROC, "image/x-pvr");
    /* Either magic at offset 0 selects this loader, since a texture may begin with its GBIX block
       or directly with PVRT. */
    gimp_register_magic_load_handler(LOAD_PROC, "pvr", "", "0,string,PVRT,0,string,GBIX");
    /* Grey and indexed drawables are accepted as well as RGB, because export_texture has the
       pixels converted to RGBA before encoding. */
    gimp_install_procedure(EXPORT_PROC, "Exports PVR textures", "Exports the drawable as a PVR texture with libkestrane (and, for index formats, its .pvp palette beside it)",
                           "The Kestrane authors", "The Kestrane authors", "2026", "PVR texture",
                           "RGB*, GRAY*, INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS(kExportArgs), 0, kExportArgs,
                           NULL);
    gimp_register_file_handler_mime(EXPORT_PROC, "image/x-pvr");
    gimp_register_save_handler(EXPORT_PROC, "pvr", "");
}

/* Puts either the image or a message in values[1] and raises the count to 2 for both. The status
   is returned, and run stores it in values[0]. */
static GimpPDBStatusType run_load(const GimpParam* param, gint nparams, GimpParam* values, gint* nvalues) {
    /* Only the interactive mode brings up the level dialog; the other modes open the level given,
       or 0. */
    const gboolean interactive = param[0].data.d_int32 == GIMP_RUN_INTERACTIVE;
    const gint level = nparams > 3 ? param[3].data.d_int32 : 0;
    GError* error = NULL;
    const gint32 image = load_texture(param[1].data.d_string, level, interactive, &error);
    if (image == -1) {
        values[1].type = GIMP_PDB_STRING;
        /* The message is copied because the error that holds it is freed two statements later. */
        values[1].data.d_string = g_strdup(error ? error->message : "cannot be loaded");
        *nvalues = 2;
        g_clear_error(&error);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    values[1].type = GIMP_PDB_IMAGE;
    values[1].data.d_image = image;
    *nvalues = 2;
    return GIMP_PDB_SUCCESS;
}

/* A script's values: each -1 keeps what the opened texture (or the
 * default) gave. */
static void take_script_values(const GimpParam* param, gint nparams, ExportSettings* settings) {
    /* The NULL marks global_index, which is unsigned and so cannot be reached through a gint
       pointer; the loop handles that position separately. */
    gint* fields[] = {&settings->layout, &settings->pixel_format, &settings->mips, &settings->gbix, NULL,
                      &settings->effort};
    /* A script may leave out trailing arguments. With nparams = 7, positions 5 and 6 set the
       layout and the pixel format, and the other settings stay as they were. */
    for (gint i = 0; i < 6 && 5 + i < nparams; ++i) {
        const gint32 value = param[5 + i].data.d_int32;
        /* Any negative value means keep, not just -1, so a script can set a global index no higher
           than 2^31 - 1. */
        if (value < 0) continue;
        if (fields[i])
            *fields[i] = value;
        else
            settings->global_index = (guint32)value;
    }
}

/* Settings are layered: library defaults, then the opened texture's likeness. A script's values go
   on top of those; the other modes bring in the last export's settings if the image has no
   likeness, and the interactive mode then lets the user edit the result. */
static GimpPDBStatusType choose_settings(GimpRunMode mode, gint32 image, const GimpParam* param, gint nparams,
                                         ExportSettings* settings) {
    likeness_of_image(image, settings);
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        take_script_values(param, nparams, settings);
        return GIMP_PDB_SUCCESS;
    }
    /* Without a texture to start from, the last export's settings. */
    GimpParasite* likeness = gimp_image_get_parasite(image, LIKENESS_PARASITE);
    /* Only the presence of the parasite matters here, as likeness_of_image has already read it. If
       no export has been stored in this session, gimp_get_data leaves the settings alone and the
       defaults stand. */
    if (likeness)
        gimp_parasite_free(likeness);
    else
        gimp_get_data(EXPORT_PROC, settings);
    /* A run with the last values passes here without a dialog and uses the settings gathered so
       far. */
    if (mode == GIMP_RUN_INTERACTIVE && !export_dialog(settings)) return GIMP_PDB_CANCEL;
    return GIMP_PDB_SUCCESS;
}

static GimpPDBStatusType run_export(const GimpParam* param, gint nparams, GimpParam* values, gint* nvalues) {
    const GimpRunMode mode = (GimpRunMode)param[0].data.d_int32;
    gint32 image = param[1].data.d_int32, drawable = param[2].data.d_int32;
    /* gimp_export_image may redirect image and drawable to a temporary copy, so the user's own
       image is kept for looking up the likeness. */
    const gint32 original = image;
    GimpExportReturn exported = GIMP_EXPORT_IGNORE;
    if (mode != GIMP_RUN_NONINTERACTIVE) {
        gimp_ui_init(PLUG_IN_BINARY, FALSE);
        /* Layers are not among the capabilities, so a picture with several is offered for merging.
           If a copy is made, image and drawable refer to it from here on. */
        exported = gimp_export_image(&image, &drawable, "PVR",
                                     GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_ALPHA);
        if (exported == GIMP_EXPORT_CANCEL) return GIMP_PDB_CANCEL;
    }
    ExportSettings settings;
    /* A cancel here does not return at once: the status skips the export and the saving of
       settings, but still reaches the deletion of the temporary copy. */
    GimpPDBStatusType status = choose_settings(mode, original, param, nparams, &settings);
    GError* error = NULL;
    if (status == GIMP_PDB_SUCCESS && !export_texture(param[3].data.d_string, drawable, &settings, &error)) {
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = g_strdup(error->message);
        *nvalues = 2;
        g_clear_error(&error);
        status = GIMP_PDB_EXECUTION_ERROR;
    }
    /* Settings are remembered only after an export that worked, and not from scripts, so a script
       does not change what the user is offered next. */
    if (status == GIMP_PDB_SUCCESS && mode != GIMP_RUN_NONINTERACTIVE)
        gimp_set_data(EXPORT_PROC, &settings, sizeof settings);
    /* The image is deleted only if a copy was made; otherwise the handle is still the user's own
       image. */
    if (exported == GIMP_EXPORT_EXPORT) gimp_image_delete(image);
    return status;
}

static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
    /* Static because GIMP reads the array after run has returned. Two slots are enough: the
       status, and an image or a message. */
    static GimpParam values[2];
    *nreturn_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    /* Must come before either branch, since loading and exporting both move their pixels through
       GEGL buffers. */
    gegl_init(NULL, NULL);
    /* This status stands if the name is unknown or too few arguments came. The minimum counts, 3
       and 5, cover the positions that run_load and run_export read without checking. */
    GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;
    if (strcmp(name, LOAD_PROC) == 0 && nparams >= 3)
        status = run_load(param, nparams, values, nreturn_vals);
    else if (strcmp(name, EXPORT_PROC) == 0 && nparams >= 5)
        status = run_export(param, nparams, values, nreturn_vals);
    values[0].data.d_status = status;
}

/* The two NULLs are the optional init and quit hooks. GIMP calls query to learn the procedures and
   run for each call to one. */
const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

/* Expands to the program's main function, which hands PLUG_IN_INFO to libgimp. */
MAIN()
