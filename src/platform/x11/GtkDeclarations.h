#ifndef DEMO_GTKDECLARATIONS_H
#define DEMO_GTKDECLARATIONS_H

// The few GTK 1.2 and GDK 1.2 types the launcher passes across, written
// from the libraries' C interface: the launcher loads them at run time and
// has no headers of them. Widgets and drawables stay opaque.

extern "C" {

typedef int gint;
typedef unsigned int guint;
typedef int gboolean;
typedef float gfloat;
typedef char gchar;
typedef unsigned char guchar;
typedef void* gpointer;

struct GtkWidget;
struct GdkDrawable;
struct GdkGC;

// GDK 1.2 has one structure for windows, pixmaps and bitmaps.
typedef GdkDrawable GdkWindow;
typedef GdkDrawable GdkPixmap;
typedef GdkDrawable GdkBitmap;

enum GdkVisualType {
    GDK_VISUAL_STATIC_GRAY,
    GDK_VISUAL_GRAYSCALE,
    GDK_VISUAL_STATIC_COLOR,
    GDK_VISUAL_PSEUDO_COLOR,
    GDK_VISUAL_TRUE_COLOR,
    GDK_VISUAL_DIRECT_COLOR
};

// Only the start of the record: the launcher reads the depth and nothing
// after it.
struct GdkVisual {
    GdkVisualType type;
    gint depth;
};

enum GdkRgbDither { GDK_RGB_DITHER_NONE, GDK_RGB_DITHER_NORMAL, GDK_RGB_DITHER_MAX };

enum GtkWindowType { GTK_WINDOW_TOPLEVEL, GTK_WINDOW_DIALOG, GTK_WINDOW_POPUP };

enum GtkWindowPosition { GTK_WIN_POS_NONE, GTK_WIN_POS_CENTER, GTK_WIN_POS_MOUSE };

enum GtkJustification { GTK_JUSTIFY_LEFT, GTK_JUSTIFY_RIGHT, GTK_JUSTIFY_CENTER, GTK_JUSTIFY_FILL };

enum GtkAttachOptions { GTK_EXPAND = 1 << 0, GTK_SHRINK = 1 << 1, GTK_FILL = 1 << 2 };

// Signal handlers are registered as this type and called with the
// signal's own arguments; "clicked" and "destroy" pass the object and the
// handler's data.
typedef void (*GtkSignalFunc)(void);
typedef void (*GtkDestroyNotify)(gpointer data);

} // extern "C"

#endif
