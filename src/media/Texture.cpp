/*
 * Builds GL textures from loaded pictures and shares them through a name-keyed table with
 * reference counts. get_texture returns a live entry with the same name, or else loads the
 * picture, uploads it through the texture constructor and records it after the last slot in use.
 * release_texture drops one reference; on the last it deletes the texture, clears its slot and
 * pulls texture_cache_last back past trailing free slots. The constructor keeps a power-of-two
 * piece of the picture, scales it down to max_texture_size when needed and uploads a mipmap chain
 * while TightRows holds one-byte row alignment.
 */
#include "Texture.h"

#include "Exception.h"
#include "Image.h"

#include <cstdlib>
#include <cstring>
#include <memory>

std::vector<texture_cache_entry> texture_cache(256, texture_cache_entry{ std::string(), nullptr });
int texture_cache_last = -1;

namespace {

int texture_size_limit = 0;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
typedef std::unique_ptr<unsigned char, FreeDeleter> PixelBuffer;

// A zero-byte request becomes one byte, so a null result can only mean that the allocation failed.
unsigned char* allocate(std::size_t bytes)
{
    return static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
}

// Gives the largest power of two not above side: 300 gives 256, 256 stays 256, and a side below 1
// gives 0.
int floor_power_of_two(int side)
{
    for (int shift = 30; shift >= 0; --shift) {
        if (side >= (1 << shift))
            return 1 << shift;
    }
    return 0;
}

int smaller(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

int max_texture_size()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A driver answer below 1 is raised to 1, and the test limit only ever lowers the result: a
    // limit of 64 under a GL maximum of 4096 gives 64.
    if (size < 1)
        size = 1;
    if (texture_size_limit > 0 && texture_size_limit < size)
        size = texture_size_limit;
    return size;
}

void set_texture_size_limit(int limit)
{
    texture_size_limit = limit;
}

TightRows::TightRows()
    : unpack(4), pack(4)
{
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

TightRows::~TightRows()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
}

GLenum texture::get_opengl_format(int bpp)
{
    switch (bpp) {
    case 8:
        return GL_LUMINANCE;
    case 16:
        return GL_LUMINANCE_ALPHA;
    case 24:
        return GL_RGB;
    case 32:
        return GL_RGBA;
    }
    throw new FatalException("texture::get_opengl_format(): Unknown bpp!");
}

GLint texture::get_opengl_internal_format(int bpp)
{
    switch (bpp) {
    case 8:
        return GL_LUMINANCE8;
    case 16:
        return GL_LUMINANCE8_ALPHA8;
    case 24:
        return GL_RGB8;
    case 32:
        return GL_RGBA8;
    }
    throw new FatalException("texture::get_opengl_internal_format(): Unknown bpp!");
}

texture::texture(Image* image)
    : refcount(0), id(0)
{
    int w2 = floor_power_of_two(image->get_width());
    int h2 = floor_power_of_two(image->get_height());
    const int bpp = image->get_bpp();
    GLenum format = get_opengl_format(bpp);
    GLint internal_format = get_opengl_internal_format(bpp);

    std::size_t bytes = 0;
    // A false result from picture_bytes is reported as out of memory, the same way as a failed
    // allocation.
    if (!picture_bytes(w2, h2, bpp, &bytes))
        throw new FatalException("Out of memory");
    PixelBuffer buffer(allocate(bytes));
    if (!buffer)
        throw new FatalException("Out of memory");
    // Copies the first w2 x h2 pixels of the picture's data in memory order, not a cropped
    // rectangle of the picture.
    std::memcpy(buffer.get(), image->get_data(), bytes);

    TightRows rows;
    const int max = max_texture_size();
    // Each side is cut to the limit on its own: a 1024 x 256 piece under a limit of 512 becomes
    // 512 x 256.
    if (w2 > max || h2 > max) {
        const int nw = smaller(w2, max);
        const int nh = smaller(h2, max);
        std::size_t scaled_bytes = 0;
        if (!picture_bytes(nw, nh, 32, &scaled_bytes))
            throw new FatalException("Out of memory!");
        PixelBuffer scaled(allocate(scaled_bytes));
        if (!scaled)
            throw new FatalException("Out of memory!");
        gluScaleImage(format, w2, h2, GL_UNSIGNED_BYTE, buffer.get(), nw, nh, GL_UNSIGNED_BYTE, scaled.get());
        buffer = std::move(scaled);
        w2 = nw;
        h2 = nh;
    }

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    gluBuild2DMipmaps(GL_TEXTURE_2D, internal_format, w2, h2, format, GL_UNSIGNED_BYTE, buffer.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

texture::~texture()
{
    glDeleteTextures(1, &id);
}

void texture::bind()
{
    glBindTexture(GL_TEXTURE_2D, id);
}

texture* get_texture(const char* name)
{
    // Only slots up to texture_cache_last are scanned, and a freed slot has tex NULL, so it never
    // matches.
    for (int i = 0; i <= texture_cache_last; ++i) {
        texture_cache_entry& entry = texture_cache[i];
        if (entry.tex && entry.name == name) {
            ++entry.tex->refcount;
            return entry.tex;
        }
    }

    std::unique_ptr<Image> image(Image::load(name));
    // If loading or the upload throws, the unique_ptrs free whatever was made and the table is
    // left unchanged.
    std::unique_ptr<texture> made(new texture(image.get()));
    image.reset();
    made->refcount = 1;

    // New entries always go right after the last slot in use; free slots before it are not reused.
    const std::size_t next = static_cast<std::size_t>(texture_cache_last + 1);
    if (next == texture_cache.size())
        texture_cache.push_back(texture_cache_entry{ std::string(), nullptr });
    texture_cache[next].name = name;
    texture_cache[next].tex = made.get();
    texture_cache_last = static_cast<int>(next);
    return made.release();
}

void release_texture(texture* t)
{
    if (!t)
        return;
    if (--t->refcount > 0)
        return;

    int found = -1;
    for (int i = 0; i <= texture_cache_last && found < 0; ++i) {
        if (texture_cache[i].tex == t)
            found = i;
    }
    delete t;
    if (found < 0)
        return;
    texture_cache[found].tex = nullptr;
    // Only freeing the last slot in use moves texture_cache_last: with slots 2 and 3 already free,
    // freeing slot 4 drops it to 1.
    if (found != texture_cache_last)
        return;
    while (texture_cache_last >= 0 && !texture_cache[texture_cache_last].tex)
        --texture_cache_last;
}
