/*
 * Shows a picture at its own pixel size on a 2D overlay, cut into power-of-two textures no larger
 * than the given GL maximum. The constructor loads the image, reads the placement, plans the tile
 * sizes of each axis with plan into column_counts and row_counts, names that many textures and
 * uploads every tile. frame then draws the tiles in exactly the same order, so the running index
 * next meets the same tile in upload_tiles and in frame. The block of tile names is owned here and
 * given back by delete_tiles.
 */
#include "BackgroundHandler.h"

#include "Exception.h"
#include "GLHeaders.h"
#include "Image.h"
#include "ParamMap.h"
#include "Texture.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Splits a length into power-of-two parts (its bits), then halves the parts
// larger than max until they fit; returns how many parts there are.
int plan(int length, int max, int* counts)
{
    // Example: length 640 with max 256 sets counts[9] and counts[7] to 1; at i = 9, 512 is over
    // 256, so counts[8] becomes 2, and the result is 3 parts of 256, 256 and 128, still 640 in
    // all. Parts of size 1 are never split.
    for (int i = 0; i < BackgroundHandler::sizes; ++i)
        counts[i] = (length >> i) & 1;
    long long total = 0;
    // Going from the largest size down means parts halved into counts[i - 1] are checked again at
    // their new size: 512 with max 128 becomes two 256, then four 128.
    for (int i = BackgroundHandler::sizes - 1; i >= 0; --i) {
        if ((1LL << i) > max && i > 0) {
            counts[i - 1] += 2 * counts[i];
            counts[i] = 0;
            continue;
        }
        total += counts[i];
    }
    return static_cast<int>(total);
}

} // namespace

BackgroundHandler::BackgroundHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "alpha"), tiles(nullptr), width(0), height(0),
      tile_columns(0), tile_rows(0), xoffs(0), yoffs(0), screenwidth(0), screenheight(0)
{
    layer = attributes->has("layer") ? attributes->get_float("layer") : -50;
    // The image is freed on every way out of the constructor, throws included.
    std::unique_ptr<Image> picture(Image::load(attributes->get_string("file")));
    width = picture->get_width();
    height = picture->get_height();
    read_placement(element, attributes);
    int bpp = picture->get_bpp();
    texture::get_opengl_format(bpp);
    texture::get_opengl_internal_format(bpp);
    // A constructor that throws never runs the destructor, so the textures and the block that
    // plan_tiles made are released here before the exception goes on.
    plan_tiles(max_texture_size());
    try {
        upload_tiles(picture.get());
    } catch (...) {
        delete_tiles();
        throw;
    }
}

void BackgroundHandler::read_placement(const char* element, ParamMap* attributes)
{
    xoffs = attributes->has("xoffs") ? attributes->get_int("xoffs") : 0;
    yoffs = attributes->has("yoffs") ? attributes->get_int("yoffs") : 0;
    // Summed in long long so a large offset cannot overflow int before the test. Example: width
    // 640 and xoffs 20 give 660; without screenwidth the screen is 660 wide, and screenwidth=650
    // throws.
    long long right = static_cast<long long>(width) + xoffs;
    long long bottom = static_cast<long long>(height) + yoffs;
    if (attributes->has("screenwidth")) {
        screenwidth = attributes->get_int("screenwidth");
        if (screenwidth < right)
            throw new FatalException(element, "screenwidth= would make the image go outside the screen!");
    } else {
        screenwidth = static_cast<int>(right);
    }
    if (attributes->has("screenheight")) {
        screenheight = attributes->get_int("screenheight");
        if (screenheight < bottom)
            throw new FatalException(element, "screenheight= would make the image go outside the screen!");
    } else {
        screenheight = static_cast<int>(bottom);
    }
}

void BackgroundHandler::plan_tiles(int max)
{
    tile_columns = plan(width, max, column_counts);
    tile_rows = plan(height, max, row_counts);
    std::size_t count = 0;
    // The tile count must also fit an int, since glGenTextures takes its count as a GLsizei.
    if (!multiply_size(static_cast<std::size_t>(tile_columns), static_cast<std::size_t>(tile_rows),
                       sizeof(uint32_t), &count)
        || count / sizeof(uint32_t) > static_cast<std::size_t>(INT_MAX))
        throw new FatalException("Out of memory!");
    // At least 1 byte, so a picture with no tiles still gets a block and a null result can only
    // mean failure; calloc zeroes the names.
    tiles = static_cast<uint32_t*>(std::calloc(count ? count : 1, 1));
    if (!tiles)
        throw new FatalException("Out of memory!");
    // Width or height 0 gives no tiles, and no names are generated.
    if (tile_columns > 0 && tile_rows > 0)
        glGenTextures(tile_columns * tile_rows, tiles);
}

void BackgroundHandler::upload_tiles(Image* picture)
{
    int bpp = picture->get_bpp();
    int bytes = bpp / 8;
    GLenum format = texture::get_opengl_format(bpp);
    GLint internal_format = texture::get_opengl_internal_format(bpp);
    int largest_column = 0;
    int largest_row = 0;
    // The largest part on each axis; a buffer for a tile of both sizes holds every smaller tile
    // too. Example: columns 128, 256, 256 and rows 64, 256 give a 256 x 256 buffer.
    for (int i = 0; i < sizes; ++i) {
        if (column_counts[i])
            largest_column = 1 << i;
        if (row_counts[i])
            largest_row = 1 << i;
    }
    std::size_t buffer_size = 0;
    if (!multiply_size(static_cast<std::size_t>(largest_column), static_cast<std::size_t>(largest_row),
                       static_cast<std::size_t>(bytes), &buffer_size))
        throw new FatalException("Out of memory!");
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(
        static_cast<unsigned char*>(std::malloc(buffer_size ? buffer_size : 1)), std::free);
    if (!buffer)
        throw new FatalException("Out of memory!");

    // Source rows are taken as width * bytes apart, with no padding between them.
    const unsigned char* data = static_cast<const unsigned char*>(picture->get_data());
    TightRows tight;
    int next = 0;
    std::size_t y0 = 0;
    // Tile rows run in ascending height and the tiles of a row in ascending width, from the top
    // left: in the example rows start at y0 0 and 64, and columns at x0 0, 128 and 384.
    for (int i = 0; i < sizes; ++i) {
        for (int row = 0; row < row_counts[i]; ++row) {
            std::size_t h = std::size_t(1) << i;
            std::size_t x0 = 0;
            for (int j = 0; j < sizes; ++j) {
                for (int column = 0; column < column_counts[j]; ++column) {
                    std::size_t w = std::size_t(1) << j;
                    std::size_t row_bytes = w * bytes;
                    // The tile's h rows are copied back to back, making the tight w x h block that
                    // glTexImage2D reads.
                    for (std::size_t r = 0; r < h; ++r) {
                        const unsigned char* source = data + ((y0 + r) * width + x0) * bytes;
                        std::memcpy(buffer.get() + r * row_bytes, source, row_bytes);
                    }
                    glBindTexture(GL_TEXTURE_2D, tiles[next++]);
                    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, static_cast<GLsizei>(w),
                                 static_cast<GLsizei>(h), 0, format, GL_UNSIGNED_BYTE, buffer.get());
                    // Clamped to the edge texel: plain clamping would blend
                    // tile edges with the border colour and draw seams.
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                    // Modulate multiplies each texel by the current colour, which is how the alpha
                    // set in frame fades the picture.
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                    x0 += w;
                }
            }
            y0 += h;
        }
    }
}

void BackgroundHandler::delete_tiles()
{
    // Textures exist only when both counts are above 0; nulling tiles afterwards makes a second
    // call skip glDeleteTextures and free nothing.
    if (tiles && tile_columns > 0 && tile_rows > 0)
        glDeleteTextures(tile_columns * tile_rows, tiles);
    std::free(tiles);
    tiles = nullptr;
}

BackgroundHandler::~BackgroundHandler()
{
    delete_tiles();
}

void BackgroundHandler::frame(float progress)
{
    // Only a negative alpha skips drawing; 0 still draws every quad.
    float a = value("alpha", progress);
    if (a < 0)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit per screen pixel with y growing downwards from the top left, so each tile's first
    // uploaded row, at t = 0, lands at its top edge.
    glOrtho(0, screenwidth, screenheight, 0, 0, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, a);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);

    // Each quad reaches 0.01 pixel into its neighbours, so no seam shows.
    int next = 0;
    float y = static_cast<float>(yoffs);
    for (int i = 0; i < sizes; ++i) {
        for (int row = 0; row < row_counts[i]; ++row) {
            float h = static_cast<float>(1 << i);
            float x = static_cast<float>(xoffs);
            for (int j = 0; j < sizes; ++j) {
                for (int column = 0; column < column_counts[j]; ++column) {
                    float w = static_cast<float>(1 << j);
                    glBindTexture(GL_TEXTURE_2D, tiles[next++]);
                    glBegin(GL_QUADS);
                    glTexCoord2f(0, 0);
                    glVertex2f(x, y);
                    glTexCoord2f(0, 1);
                    glVertex2f(x, y + h + 0.01f);
                    glTexCoord2f(1, 1);
                    glVertex2f(x + w + 0.01f, y + h + 0.01f);
                    glTexCoord2f(1, 0);
                    glVertex2f(x + w + 0.01f, y);
                    glEnd();
                    x += w;
                }
            }
            y += h;
        }
    }
    // The projection matrix is current here, so it is popped first; then the model-view pop hands
    // back the caller's model-view matrix.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
