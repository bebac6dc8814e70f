/*
 * Loads pictures by name. A name with a colon is split into a colour part and an alpha part, each
 * loaded on its own and joined by ImageCombiner. Any other name is opened and decoded by its
 * extension, compared without regard to case. The size helpers let decoders refuse a picture whose
 * byte count would not fit in size_t.
 */
#include "Image.h"

#include "Exception.h"
#include "File.h"
#include "ImageCombiner.h"
#include "JPEGImage.h"
#include "PNGImage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

bool multiply_size(std::size_t a, std::size_t b, std::size_t c, std::size_t* result)
{
    const std::size_t limit = SIZE_MAX;
    // Each product is checked before it is made: a > SIZE_MAX / b means a * b would wrap. A zero
    // factor skips the test, since the product is then 0.
    if (b != 0 && a > limit / b)
        return false;
    std::size_t ab = a * b;
    if (c != 0 && ab > limit / c)
        return false;
    *result = ab * c;
    return true;
}

bool picture_bytes(int width, int height, int bpp, std::size_t* result)
{
    if (width < 0 || height < 0 || bpp < 0)
        return false;
    // bpp / 8 gives bytes per pixel: a 100 x 50 picture at 24 bpp takes 100 * 50 * 3 = 15000
    // bytes.
    return multiply_size(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                         static_cast<std::size_t>(bpp / 8), result);
}

namespace {

bool ends_with(const char* name, const char* ending)
{
    std::size_t name_length = std::strlen(name);
    std::size_t ending_length = std::strlen(ending);
    if (name_length < ending_length)
        return false;
    const char* tail = name + name_length - ending_length;
    for (std::size_t i = 0; i < ending_length; ++i) {
        char c = tail[i];
        // Only the name's letters are folded, so every ending must be given in lower case;
        // "PHOTO.JPG" matches ".jpg".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

Image* load_pair(const char* name, const char* colon)
{
    // The alpha part of a pair must be a single picture: an inner pair is
    // always 16 or 32 bpp and could never be joined, so refuse it at once.
    if (std::strchr(colon + 1, ':'))
        throw new FatalException(name, "Picture name has more than one colon!");

    std::string colour_name(name, static_cast<std::size_t>(colon - name));
    std::unique_ptr<Image> colour(Image::load(colour_name.c_str()));
    std::unique_ptr<Image> alpha(Image::load(colon + 1));
    // A combiner failure is thrown again under the whole pair's name; the unique_ptrs free both
    // parts either way.
    try {
        return new ImageCombiner(colour.get(), alpha.get());
    } catch (FatalException* e) {
        throw new FatalException(name, e->get_message());
    }
}

Image* decode(const char* name, File* file)
{
    if (ends_with(name, ".jpg") || ends_with(name, ".jpeg"))
        return new JPEGImage(file);
    if (ends_with(name, ".png"))
        return new PNGImage(file);
    throw new FatalException("Couldn't figure out type of image");
}

} // namespace

Image* Image::load(const char* name)
{
    if (const char* colon = std::strchr(name, ':'))
        return load_pair(name, colon);
    std::unique_ptr<File> file(File::open(name));
    return decode(name, file.get());
}
