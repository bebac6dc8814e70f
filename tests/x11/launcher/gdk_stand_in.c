/* Stand-in for the GDK 1.2 library in launcher tests: only the entry
 * points the launcher looks up, each doing nothing. A variant leaves one
 * out to show which name the launcher reports. */

#ifndef OMIT_GDK_DRAW_RGB_32_IMAGE
void gdk_draw_rgb_32_image(void) {}
#endif
void gdk_gc_new(void) {}
void gdk_gc_unref(void) {}
void gdk_pixmap_new(void) {}
void gdk_pixmap_unref(void) {}
void gdk_rgb_init(void) {}
