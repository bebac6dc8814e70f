/*
 * Renders one line of text with FreeType into an 8-bit coverage bitmap whose width is a power of
 * two. The ordinary constructor then uploads it as a mipmapped luminance-alpha texture, which draw
 * puts on a quad. render makes a FreeTypeLibrary, with a block limit set by the size, and a face
 * that last only for that call; face and library are null outside it. layout runs twice: first it
 * measures the line, then it draws the glyphs centred in the buffer through copy_glyph.
 */
#include "TextLine.h"

#include "Exception.h"
#include "File.h"
#include "Image.h"
#include "Texture.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
typedef std::unique_ptr<unsigned char, FreeDeleter> PixelBuffer;

class FreeTypeFace {
public:
    // FreeType reads the face from the font's bytes where they lie, so the File must outlive the
    // face.
    FreeTypeFace(FT_Library library, File* font) : face(nullptr)
    {
        const FT_Byte* data = static_cast<const FT_Byte*>(font->get_data());
        FT_Long size = font->get_size();
        if (FT_New_Memory_Face(library, data, size, 0, &face))
            throw new FatalException("Face opening failed.");
    }
    ~FreeTypeFace() { FT_Done_Face(face); }
    FT_Face face;
};

PixelBuffer allocate(int width, int height, int bytes_per_texel)
{
    std::size_t bytes = 0;
    if (width < 0 || !multiply_size(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                                    static_cast<std::size_t>(bytes_per_texel), &bytes)
        || bytes > max_picture_bytes)
        throw new FatalException("Out of memory!");
    PixelBuffer buffer(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)));
    if (!buffer)
        throw new FatalException("Out of memory!");
    return buffer;
}

// The smallest power of two at least text_width: 300 gives 512, 2 gives 2, and 1 or less gives 1.
// A width beyond 2^30 is returned as it is.
int layout_width(int text_width)
{
    if (text_width <= 1)
        return 1;
    for (int shift = 1; shift <= 30; ++shift) {
        if ((1 << shift) >= text_width)
            return 1 << shift;
    }
    return text_width;
}

// The glyph bitmap's coverage at column x of a row, 0 to 255.
unsigned char coverage(const FT_Bitmap& bitmap, const unsigned char* row, unsigned x)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        // Eight pixels per byte, leftmost in the top bit: x = 10 reads bit 5 of byte 1.
        return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
        return static_cast<unsigned char>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
        return static_cast<unsigned char>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    default:
        if (bitmap.num_grays > 1 && bitmap.num_grays != 256)
            return static_cast<unsigned char>(row[x] * 255u / (bitmap.num_grays - 1u));
        return row[x];
    }
}

bool readable(const FT_Bitmap& bitmap)
{
    // Empty bitmaps and colour modes that coverage cannot read are skipped.
    if (!bitmap.buffer || bitmap.rows == 0 || bitmap.width == 0)
        return false;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4:
        return true;
    default:
        return false;
    }
}

// FreeType's character code for a text byte: the byte as a signed 8-bit
// number, widened to 32 bits.
FT_ULong character_code(char byte)
{
    // Bytes from 0x80 up become large codes: 0xE9 gives 0xFFFFFFE9.
    return static_cast<FT_ULong>(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte))));
}

// The character height FreeType draws for a size, in 26.6 points: two
// points per unit of size, and one point for anything less, as FreeType
// itself would. Raising it here keeps the conversion within FT_F26Dot6, a
// long, which has only 32 bits on Windows.
double character_height(int size)
{
    const double one_point = 64.0;
    // Size 10 gives 1280, which is 20 points; size 0 gives 64.
    const double height = size * 128.0;
    return height < one_point ? one_point : height;
}

} // namespace

TextLine::TextLine(File* font, const char* text, int size)
    : library(nullptr), face(nullptr), texture_width(0), text_width(0), texture_id(0), pixels(nullptr)
{
    render(font, text, size, nullptr);
    // owned frees the rendered bitmap once upload has copied it, also when upload throws. pixels
    // is cleared so the destructor does not free it again.
    PixelBuffer owned(pixels);
    upload();
    pixels = nullptr;
}

TextLine::TextLine(File* font, const char* text, int size, RenderOnly, FreeTypeLibrary::Requests* requests)
    : library(nullptr), face(nullptr), texture_width(0), text_width(0), texture_id(0), pixels(nullptr)
{
    // No texture is made; pixels stays with the object until it is destroyed.
    render(font, text, size, requests);
}

TextLine::~TextLine()
{
    std::free(pixels);
    if (texture_id)
        glDeleteTextures(1, &texture_id);
}

// Ordinary glyphs fit in about an em square, so a bitmap four ems square
// is ample at any size; the limit never drops below 64 MiB, far above what
// a face's own tables take. A hostile glyph hundreds of ems wide fails.
// The em is the one FreeType draws, so sizes below one point get the floor.
std::size_t TextLine::freetype_block_limit(int size)
{
    const double floor = 64.0 * 1024 * 1024;
    const double em = character_height(size) / 48.0;  // 26.6 points to pixels at 96 dpi
    // Size 10: 1280 / 48 gives an em of about 27 pixels and 16 * 27^2 is about 11400 bytes, so the
    // 64 MiB floor holds. The glyph term passes the floor only once the em exceeds 2048 pixels,
    // from size 768.
    const double glyph = 16.0 * em * em;
    if (glyph <= floor)
        return static_cast<std::size_t>(floor);
    if (glyph >= static_cast<double>(SIZE_MAX))
        return SIZE_MAX;
    return static_cast<std::size_t>(glyph);
}

void TextLine::render(File* font, const char* text, int size, FreeTypeLibrary::Requests* requests)
{
    // The face is declared after the library, so it is destroyed first when render returns or
    // throws.
    FreeTypeLibrary freetype(freetype_block_limit(size));
    library = freetype.get();
    FreeTypeFace font_face(library, font);
    face = font_face.face;

    const double height = character_height(size);
    if (height > INT32_MAX || FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height), 96, 96))
        throw new FatalException("Size set failed.");

    // The first pass only measures, to size the buffer the second pass draws into.
    text_width = layout(text, false);
    texture_width = layout_width(text_width);
    PixelBuffer buffer = allocate(texture_width, texture_height, 1);
    std::memset(buffer.get(), 0, static_cast<std::size_t>(texture_width) * texture_height);
    pixels = buffer.get();
    layout(text, true);
    // Released only after drawing, so a throw from layout frees the buffer.
    pixels = buffer.release();
    face = nullptr;
    library = nullptr;
    if (requests)
        *requests = freetype.requests();
}

int TextLine::layout(const char* text, bool drawing)
{
    // Drawing starts at the centring offset: a 512-wide texture and a 300-wide text give 106.
    long long pen = drawing ? (texture_width - text_width) / 2 : 0;
    for (const char* c = text; *c; ++c) {
        if (FT_Load_Char(face, character_code(*c), FT_LOAD_RENDER))
            continue;
        if (drawing)
            copy_glyph(face->glyph, pen);
        // Advances are in 26.6, so >> 6 gives whole pixels. The pen must stay within int, as
        // layout returns it.
        pen += face->glyph->advance.x >> 6;
        if (pen > INT_MAX || pen < INT_MIN)
            throw new FatalException("Out of memory!");
    }
    return static_cast<int>(pen);
}

void TextLine::copy_glyph(FT_GlyphSlot glyph, long long pen)
{
    const FT_Bitmap& bitmap = glyph->bitmap;
    if (!readable(bitmap))
        return;
    const long long left = pen + glyph->bitmap_left;
    const long long stride = bitmap.pitch < 0 ? -static_cast<long long>(bitmap.pitch) : bitmap.pitch;
    for (unsigned j = 0; j < bitmap.rows; ++j) {
        // Rows are placed from the baseline up by bitmap_top, and rows and columns outside the
        // texture are clipped.
        const long long y = baseline - glyph->bitmap_top + static_cast<long long>(j);
        if (y < 0 || y >= texture_height)
            continue;
        // Rows run down from the buffer's start, or up when the pitch is negative.
        const unsigned from_top = bitmap.pitch < 0 ? bitmap.rows - 1 - j : j;
        const unsigned char* row = bitmap.buffer + from_top * stride;
        unsigned char* target = pixels + y * texture_width;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            const long long column = left + x;
            if (column >= 0 && column < texture_width)
                target[column] = coverage(bitmap, row, x);
        }
    }
}

void TextLine::upload()
{
    int w = texture_width;
    const int max = max_texture_size();
    const unsigned char* source = pixels;
    PixelBuffer halved;
    // Each pass halves the width by averaging neighbouring column pairs until it fits: a 4096-wide
    // line with a maximum of 2048 takes one pass.
    while (w > max) {
        const int old_width = w;
        w /= 2;
        PixelBuffer smaller = allocate(w, texture_height, 1);
        for (int y = 0; y < texture_height; ++y) {
            const unsigned char* from = source + static_cast<std::size_t>(y) * old_width;
            unsigned char* to = smaller.get() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x)
                to[x] = static_cast<unsigned char>((from[2 * x] + from[2 * x + 1]) / 2);
        }
        halved = std::move(smaller);
        source = halved.get();
    }

    PixelBuffer texels = allocate(w, texture_height, 2);
    const std::size_t count = static_cast<std::size_t>(w) * texture_height;
    for (std::size_t i = 0; i < count; ++i) {
        // Luminance is always 255 and alpha is coverage. Under GL_MODULATE, the glColor in draw
        // gives the colour and the glyphs shape the alpha.
        texels.get()[2 * i] = 255;
        texels.get()[2 * i + 1] = source[i];
    }

    TightRows rows;
    glGenTextures(1, &texture_id);
    glBindTexture(GL_TEXTURE_2D, texture_id);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_LUMINANCE8_ALPHA8, w, texture_height, GL_LUMINANCE_ALPHA,
                      GL_UNSIGNED_BYTE, texels.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void TextLine::draw(float x, float y, float r, float g, float b, float a, bool add)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Projection stays identity; glOrtho is applied to the modelview, mapping 0..1 across and 0..1
    // downward, with y = 0 at the top.
    glOrtho(0, 1, 1, 0, 0, 10);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, add ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture_id);
    glEnable(GL_TEXTURE_2D);

    glScalef(0.75f, 1, 1);
    // 0.00078125 is 1/1280 and 0.0015625 is 1/640. A quad w/640 wide that starts (512 - w)/1280 in
    // is centred on x + 0.4, where a 512-wide one would be, before the 0.75 horizontal scale.
    glTranslatef(x + (512 - texture_width) * 0.00078125f, y, 0);
    glColor4f(r, g, b, a);
    const float right = texture_width * 0.0015625f;
    glBegin(GL_QUADS);
    // t = 1 goes to y = 0.2 and t = 0 to y = 0. As y runs downward, the bitmap's first row lands
    // at the top and the text stands upright.
    glTexCoord2f(0, 1);
    glVertex3f(0, 0.2f, 0);
    glTexCoord2f(1, 1);
    glVertex3f(right, 0.2f, 0);
    glTexCoord2f(1, 0);
    glVertex3f(right, 0, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glEnd();

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
