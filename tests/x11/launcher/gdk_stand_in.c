/* Stand-in for the GDK 1.2 library in launcher tests: off-screen pixmaps
 * that keep what is drawn into them, and graphics contexts, with GDK 1.2's
 * signatures. The GTK stand-in describes a pixmap in its report through
 * stand_in_pixmap_text. A variant leaves one function out to show which
 * name the launcher reports. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Pixmap {
    int width, height, depth;
    int refs;
    int gcs_made, gcs_released;
    int drawn, draw_x, draw_y, draw_width, draw_height, dither, rowstride;
    int rgb_ready_when_drawn;
    unsigned char* pixels; /* red, green, blue per pixel */
} Pixmap;

typedef struct GC {
    Pixmap* drawable;
    int refs;
} GC;

static int rgb_ready;

Pixmap* gdk_pixmap_new(void* window, int width, int height, int depth)
{
    Pixmap* pixmap = calloc(1, sizeof *pixmap);
    if (!pixmap || window || width < 1 || height < 1)
        abort();
    pixmap->width = width;
    pixmap->height = height;
    pixmap->depth = depth;
    pixmap->refs = 1;
    pixmap->pixels = calloc((size_t)width * (size_t)height, 3);
    if (!pixmap->pixels)
        abort();
    return pixmap;
}

Pixmap* gdk_pixmap_ref(Pixmap* pixmap)
{
    pixmap->refs++;
    return pixmap;
}

void gdk_pixmap_unref(Pixmap* pixmap)
{
    pixmap->refs--;
}

GC* gdk_gc_new(Pixmap* drawable)
{
    GC* gc = calloc(1, sizeof *gc);
    if (!gc)
        abort();
    gc->drawable = drawable;
    gc->refs = 1;
    drawable->gcs_made++;
    return gc;
}

void gdk_gc_unref(GC* gc)
{
    if (--gc->refs > 0)
        return;
    gc->drawable->gcs_released++;
    free(gc);
}

void gdk_rgb_init(void)
{
    rgb_ready = 1;
}

#ifndef OMIT_GDK_DRAW_RGB_32_IMAGE
void gdk_draw_rgb_32_image(Pixmap* drawable, GC* gc, int x, int y, int width, int height, int dither,
                           unsigned char* rows, int rowstride)
{
    drawable->drawn++;
    drawable->draw_x = x;
    drawable->draw_y = y;
    drawable->draw_width = width;
    drawable->draw_height = height;
    drawable->dither = dither;
    drawable->rowstride = rowstride;
    drawable->rgb_ready_when_drawn = rgb_ready && gc->drawable == drawable;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            int tx = x + column, ty = y + row;
            if (tx < 0 || ty < 0 || tx >= drawable->width || ty >= drawable->height)
                continue;
            memcpy(drawable->pixels + 3 * ((size_t)ty * (size_t)drawable->width + (size_t)tx),
                   rows + (size_t)row * (size_t)rowstride + 4 * (size_t)column, 3);
        }
    }
}
#endif

/* One line of text: size, depth, references, how it was drawn and its
 * pixels as rrggbb. */
void stand_in_pixmap_text(const Pixmap* pixmap, FILE* out)
{
    fprintf(out, "image=%dx%d depth=%d refs=%d gcs=%d/%d released", pixmap->width, pixmap->height, pixmap->depth,
            pixmap->refs, pixmap->gcs_released, pixmap->gcs_made);
    if (!pixmap->drawn) {
        fprintf(out, " undrawn");
        return;
    }
    fprintf(out, " drawn=%d at=%d,%d size=%dx%d dither=%s rowstride=%d%s pixels=", pixmap->drawn, pixmap->draw_x,
            pixmap->draw_y, pixmap->draw_width, pixmap->draw_height, pixmap->dither == 0 ? "none" : "other",
            pixmap->rowstride, pixmap->rgb_ready_when_drawn ? "" : " (rgb not ready)");
    for (int i = 0; i < pixmap->width * pixmap->height; ++i) {
        const unsigned char* p = pixmap->pixels + 3 * i;
        fprintf(out, "%s%02x%02x%02x", i ? "," : "", p[0], p[1], p[2]);
    }
}
