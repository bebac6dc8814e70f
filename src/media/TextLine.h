#ifndef DEMO_TEXTLINE_H
#define DEMO_TEXTLINE_H

#include "GLHeaders.h"
#include <ft2build.h>
#include FT_FREETYPE_H

class File;

// One line of text rendered once with FreeType into a 128-texel-high
// luminance-alpha texture (coverage as alpha), drawn as one quad.
class TextLine {
public:
    // Renders and uploads; the font File stays the caller's.
    TextLine(File* font, const char* text, int size);

    // Renders into pixels and stops there, without GL; pixels then stays
    // until the destructor. For tests of the rendering.
    enum RenderOnly { render_only };
    TextLine(File* font, const char* text, int size, RenderOnly);

    ~TextLine();

    void draw(float x, float y, float r, float g, float b, float a, bool add);

    // The pen position after the text; when drawing, the glyphs are also
    // copied into pixels.
    int layout(const char* text, bool drawing);

    FT_Library library;  // only during construction
    FT_Face face;        // only during construction
    int texture_width;
    int text_width;
    GLuint texture_id;
    unsigned char* pixels;  // texture_width x 128 coverage bytes

    static const int texture_height = 128;
    static const int baseline = 96;

private:
    void render(File* font, const char* text, int size);
    void upload();
    void copy_glyph(FT_GlyphSlot glyph, long long pen);

    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;
};

#endif
