/* The plug-in's two dialogs: which mip level to open, and how to export. */
#include "plugin.h"

#include <libgimp/gimpui.h>

/* Hands the widget back so that a caller can create it, place it in its row and keep the pointer
   in one expression, as choice does. */
static GtkWidget* labelled(GtkWidget* table, int row, const gchar* label, GtkWidget* widget) {
    gimp_table_attach_aligned(GTK_TABLE(table), 0, row, label, 0.0, 0.5, widget, 1, FALSE);
    return widget;
}

/* Writes *level only when the user answers Open, so on cancel the caller's value stands.
   load_texture asks only when the texture has more than one level, and checks the result against
   mip_levels afterwards. */
gboolean pick_mip_level(const gchar* filename, const kestrane_texture_info* info, gint* level) {
    gimp_ui_init(PLUG_IN_BINARY, FALSE);
    gchar* title = g_strdup_printf("Open %s", gimp_filename_to_utf8(filename));
    GtkWidget* dialog = gimp_dialog_new(title, PLUG_IN_BINARY, NULL, 0, gimp_standard_help_func, LOAD_PROC,
                                        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_OK, NULL);
    g_free(title);
    GtkWidget* combo = g_object_new(GIMP_TYPE_INT_COMBO_BOX, NULL);
    for (int i = 0; i < info->mip_levels; ++i) {
        /* Each level halves the one before, but a side stops at 1 instead of shifting to 0. For an
           8 x 2 texture, level 2 gives 8 >> 2 = 2 and 2 >> 2 = 0, so the entry reads "2 x 1". */
        const int w = info->width >> i > 0 ? info->width >> i : 1;
        const int h = info->height >> i > 0 ? info->height >> i : 1;
        gchar* text = g_strdup_printf(i == 0 ? "%d x %d (full size)" : "%d x %d", w, h);
        /* The level number is stored with the entry as its value, so the combo box answers with a
           level and the text is for display alone. The list keeps its own copy of the text, which
           is why it can be freed in the loop. */
        gimp_int_combo_box_append(GIMP_INT_COMBO_BOX(combo), GIMP_INT_STORE_VALUE, i, GIMP_INT_STORE_LABEL,
                                  text, -1);
        g_free(text);
    }
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(combo), 0);
    GtkWidget* table = gtk_table_new(1, 2, FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(table), 12);
    labelled(table, 0, "Mip level:", combo);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), table, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    const gboolean ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    /* The choice has to be read before the dialog is destroyed, because the combo box goes with
       it. */
    if (ok) gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(combo), level);
    gtk_widget_destroy(dialog);
    return ok;
}

/* The variable arguments alternate a name and an int value and end with a NULL name. The first
   name is a named parameter because va_start needs one, so the first value read from the list
   belongs to it. */
static GtkWidget* choice(GtkWidget* table, int row, const gchar* label, gint value, const gchar* first, ...) {
    GtkWidget* combo = g_object_new(GIMP_TYPE_INT_COMBO_BOX, NULL);
    va_list names;
    va_start(names, first);
    /* The name is tested before its value is fetched, so the closing NULL needs no value after it.
       Leaving out a value or the NULL would make va_arg read the wrong type or run past the
       arguments. */
    for (const gchar* name = first; name; name = va_arg(names, const gchar*))
        gimp_int_combo_box_append(GIMP_INT_COMBO_BOX(combo), GIMP_INT_STORE_VALUE, va_arg(names, gint),
                                  GIMP_INT_STORE_LABEL, name, -1);
    va_end(names);
    /* Selects by stored value, not by row. The two can differ: the 4-bit index format is the
       fourth entry of the pixel list, yet the export procedure's help numbers it 5. */
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(combo), value);
    return labelled(table, row, label, combo);
}

/* The button carries its own label, so it spans both columns of the table where the other rows put
   a label beside a widget. */
static GtkWidget* check(GtkWidget* table, int row, const gchar* label, gint value) {
    GtkWidget* button = gtk_check_button_new_with_mnemonic(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), value != 0);
    gtk_table_attach(GTK_TABLE(table), button, 0, 2, (guint)row, (guint)row + 1, GTK_FILL, GTK_FILL, 0, 0);
    return button;
}

/* The settings are both the starting state of the widgets and the result. They are changed only on
   OK, so a cancelled dialog leaves them as they came. */
gboolean export_dialog(ExportSettings* settings) {
    gimp_ui_init(PLUG_IN_BINARY, FALSE);
    GtkWidget* dialog = gimp_export_dialog_new("PVR texture", PLUG_IN_BINARY, EXPORT_PROC);
    GtkWidget* table = gtk_table_new(6, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_container_set_border_width(GTK_CONTAINER(table), 12);
    GtkWidget* layout = choice(table, 0, "_Layout:", settings->layout, "Twiddled", KESTRANE_LAYOUT_TWIDDLED,
                               "Vector-quantised (256 codes)", KESTRANE_LAYOUT_VQ,
                               "Vector-quantised (16 codes)", KESTRANE_LAYOUT_SMALL_VQ, "Linear",
                               KESTRANE_LAYOUT_LINEAR, NULL);
    GtkWidget* pixel = choice(table, 1, "_Pixels:", settings->pixel_format, "1-5-5-5", KESTRANE_PIXEL_ARGB1555,
                              "5-6-5", KESTRANE_PIXEL_RGB565, "4-4-4-4", KESTRANE_PIXEL_ARGB4444,
                              "4-bit palette index", KESTRANE_PIXEL_INDEX4, "8-bit palette index",
                              KESTRANE_PIXEL_INDEX8, NULL);
    GtkWidget* effort = choice(table, 2, "_Effort:", settings->effort, "Fast", KESTRANE_EFFORT_FAST, "Normal",
                               KESTRANE_EFFORT_NORMAL, "Most", KESTRANE_EFFORT_MAX, NULL);
    GtkWidget* mips = check(table, 3, "Store _mip levels", settings->mips);
    GtkWidget* gbix = check(table, 4, "Write a _GBIX block", settings->gbix);
    /* The adjustment works in doubles, which hold every 32-bit integer exactly, so the full
       unsigned range can be offered here. The page size of 0 keeps the top value reachable. */
    GtkAdjustment* adjustment = GTK_ADJUSTMENT(gtk_adjustment_new(settings->global_index, 0, G_MAXUINT32, 1, 16, 0));
    GtkWidget* index = gimp_spin_button_new(adjustment, 1, 0);
    labelled(table, 5, "Global _index:", index);
    gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), table, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    const gboolean ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    /* The values are collected while the widgets still exist, since destroying the dialog below
       takes them with it. */
    if (ok) {
        gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(layout), &settings->layout);
        gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(pixel), &settings->pixel_format);
        gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(effort), &settings->effort);
        settings->mips = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mips));
        settings->gbix = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gbix));
        settings->global_index = (guint32)gtk_adjustment_get_value(adjustment);
    }
    gtk_widget_destroy(dialog);
    return ok;
}
