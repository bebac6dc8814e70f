#ifndef DEMO_LAUNCHER_H
#define DEMO_LAUNCHER_H

#include "GtkDeclarations.h"

class LauncherSystem;
class ParamMap;

// The settings window, built with GTK 1.2 loaded at run time. The
// constructor throws NonFatalException when GTK cannot be used, and the
// settings step then falls back to the command-line switches.
class Launcher {
public:
    Launcher();
    // Shows the window until the viewer confirms; writes "xres", "yres",
    // "fullscreen", "visual_id" and "sound" into settings. Closing the
    // window ends the program with status 0.
    void run(int* argc, char*** argv, ParamMap* settings);

    // The GTK and GDK entry points, found by name; the libraries stay
    // loaded for the rest of the process. Widget arguments are GTK's
    // objects of the kind each function takes.
    GdkPixmap* (*gdk_pixmap_new)(GdkWindow* window, gint width, gint height, gint depth);
    void (*gdk_pixmap_unref)(GdkPixmap* pixmap);
    GdkGC* (*gdk_gc_new)(GdkWindow* window);
    void (*gdk_gc_unref)(GdkGC* gc);
    void (*gdk_rgb_init)(void);
    void (*gdk_draw_rgb_32_image)(GdkDrawable* drawable, GdkGC* gc, gint x, gint y, gint width, gint height,
                                  GdkRgbDither dither, guchar* rows, gint rowstride);
    GtkWidget* (*gtk_alignment_new)(gfloat xalign, gfloat yalign, gfloat xscale, gfloat yscale);
    void (*gtk_box_pack_start)(GtkWidget* box, GtkWidget* child, gboolean expand, gboolean fill, guint padding);
    GtkWidget* (*gtk_button_new_with_label)(const gchar* label);
    void (*gtk_container_add)(GtkWidget* container, GtkWidget* child);
    void (*gtk_container_set_border_width)(GtkWidget* container, guint width);
    GtkWidget* (*gtk_hbox_new)(gboolean homogeneous, gint spacing);
    GtkWidget* (*gtk_label_new)(const gchar* text);
    void (*gtk_label_set_justify)(GtkWidget* label, GtkJustification justify);
    gint (*gtk_main_iteration_do)(gboolean blocking);
    void (*gtk_main_quit)(void);
    void (*gtk_menu_append)(GtkWidget* menu, GtkWidget* child);
    GtkWidget* (*gtk_menu_get_active)(GtkWidget* menu);
    GtkWidget* (*gtk_menu_item_new_with_label)(const gchar* label);
    GtkWidget* (*gtk_menu_new)(void);
    void (*gtk_misc_set_alignment)(GtkWidget* misc, gfloat xalign, gfloat yalign);
    gpointer (*gtk_object_get_data)(GtkWidget* object, const gchar* key);
    void (*gtk_object_set_data)(GtkWidget* object, const gchar* key, gpointer data);
    void (*gtk_object_set_data_full)(GtkWidget* object, const gchar* key, gpointer data, GtkDestroyNotify destroy);
    GtkWidget* (*gtk_option_menu_new)(void);
    void (*gtk_option_menu_set_history)(GtkWidget* option_menu, guint index);
    void (*gtk_option_menu_set_menu)(GtkWidget* option_menu, GtkWidget* menu);
    GtkWidget* (*gtk_pixmap_new)(GdkPixmap* pixmap, GdkBitmap* mask);
    guint (*gtk_signal_connect)(GtkWidget* object, const gchar* name, GtkSignalFunc handler, gpointer data);
    void (*gtk_signal_disconnect)(GtkWidget* object, guint handler_id);
    void (*gtk_table_attach)(GtkWidget* table, GtkWidget* child, guint left, guint right, guint top, guint bottom,
                             GtkAttachOptions xoptions, GtkAttachOptions yoptions, guint xpadding, guint ypadding);
    GtkWidget* (*gtk_table_new)(guint rows, guint columns, gboolean homogeneous);
    void (*gtk_table_set_col_spacings)(GtkWidget* table, guint spacing);
    GtkWidget* (*gtk_vbox_new)(gboolean homogeneous, gint spacing);
    void (*gtk_widget_destroy)(GtkWidget* widget);
    GdkVisual* (*gtk_widget_get_visual)(GtkWidget* widget);
    void (*gtk_widget_hide)(GtkWidget* widget);
    GtkWidget* (*gtk_widget_ref)(GtkWidget* widget);
    void (*gtk_widget_show)(GtkWidget* widget);
    void (*gtk_widget_unref)(GtkWidget* widget);
    GtkWidget* (*gtk_window_new)(GtkWindowType type);
    void (*gtk_window_set_modal)(GtkWidget* window, gboolean modal);
    void (*gtk_window_set_policy)(GtkWidget* window, gint allow_shrink, gint allow_grow, gint auto_shrink);
    void (*gtk_window_set_position)(GtkWidget* window, GtkWindowPosition position);
    void (*gtk_window_set_title)(GtkWidget* window, const gchar* title);
    void (*gtk_init)(int* argc, char*** argv);
    void (*gtk_main)(void);
    gchar* (*gtk_set_locale)(void);
    void (*gtk_exit)(gint status);

    // Where the video modes, the visuals and the sound devices are looked
    // up; tests replace it. Not owned.
    LauncherSystem* system;
};

// qsort order of two pointers to XF86VidModeModeInfo records: by width,
// then by height.
int compare_mode_lines(const void* a, const void* b);

#endif
