#ifndef DEMO_TEXTURE_H
#define DEMO_TEXTURE_H

#include "GLHeaders.h"
#include <string>
#include <vector>

class Image;

// A GL 2D texture made from a picture, uploaded once with a full mipmap
// chain. Shared by picture name through get_texture / release_texture.
class texture {
public:
    // Uploads the largest power-of-two piece of the picture (the first
    // w2 x h2 pixels in memory order), scaled down to the GL limit.
    // The texture stays bound; refcount is the caller's to set.
    explicit texture(Image* image);
    ~texture();

    void bind();

    static GLenum get_opengl_format(int bpp);
    static GLint get_opengl_internal_format(int bpp);

    int refcount;
    GLuint id;

private:
    texture(const texture&) = delete;
    texture& operator=(const texture&) = delete;
};

// The shared texture of a picture name (Image::load's syntax), with one more
// reference held by the caller. Throws on failure, never NULL.
texture* get_texture(const char* name);

// Gives one reference back; the last one deletes the texture. NULL is fine.
void release_texture(texture* t);

struct texture_cache_entry {
    std::string name;
    texture* tex;  // NULL: the entry is free
};

// Starts with 256 entries and grows at the end when they are all in use,
// so the scan order stays the order of first use.
extern std::vector<texture_cache_entry> texture_cache;
// The last entry in use; -1 when the table is empty.
extern int texture_cache_last;

// GL_MAX_TEXTURE_SIZE, or the limit set below when that is lower.
int max_texture_size();
// Lets tests exercise the scaling on small pictures; 0 lifts the limit.
void set_texture_size_limit(int limit);

// Hands pixel rows to and from GL tightly packed (one-byte alignment) for
// the object's life; the previous alignments come back afterwards.
class TightRows {
public:
    TightRows();
    ~TightRows();

private:
    GLint unpack;
    GLint pack;
};

#endif
