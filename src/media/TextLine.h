#ifndef DEMO_TEXTLINE_H
#define DEMO_TEXTLINE_H

#include "FreeTypeLibrary.h"
#include "GLHeaders.h"

#include <cstddef>

class File;

// One line of text rendered once with FreeType into a 128-texel-high
// luminance-alpha texture (coverage as alpha), drawn as one quad.
class TextLine {
public:
    // Renders and uploads; the font File stays the caller's.
    TextLine(File* font, const char* text, int size);

    // Renders into pixels and stops there, without GL; pixels then stays
    // until the destructor. For tests of the rendering, which may also see
    // what FreeType asked for.
    enum RenderOnly { render_only };
    TextLine(File* font, const char* text, int size, RenderOnly,
             FreeTypeLibrary::Requests* requests = nullptr);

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

    // The largest block FreeType may allocate for a line of this size.
    static std::size_t freetype_block_limit(int size);

private:
    void render(File* font, const char* text, int size, FreeTypeLibrary::Requests* requests);
    void upload();
    void copy_glyph(FT_GlyphSlot glyph, long long pen);

    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;
};

#endif
