/*
 * Builds a 16 or 32 bpp picture by following each colour pixel's channels with the matching byte
 * of an 8 bpp alpha picture, once sizes and depths are checked.
 */
#include "ImageCombiner.h"

#include "Exception.h"

#include <cstdlib>

ImageCombiner::ImageCombiner(Image* colour, Image* alpha)
    : pixels(nullptr)
{
    if (colour->get_width() != alpha->get_width() || colour->get_height() != alpha->get_height())
        throw new FatalException("Alpha image is not the same dimensions as the base image!");
    if (colour->get_bpp() != 8 && colour->get_bpp() != 24)
        throw new FatalException("RGB image must be 8bpp or 24bpp!");
    if (alpha->get_bpp() != 8)
        throw new FatalException("Alpha map but isn't 8bpp!");

    width = colour->get_width();
    height = colour->get_height();
    bpp = colour->get_bpp() + 8;

    std::size_t bytes = 0;
    if (!picture_bytes(width, height, bpp, &bytes))
        throw new FatalException("Out of memory!");
    // An empty picture gets malloc(1), so NULL only ever means failure.
    pixels = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!pixels)
        throw new FatalException("Out of memory!");

    const std::size_t colour_channels = static_cast<std::size_t>(colour->get_bpp() / 8);
    // Bytes divided by bytes per output pixel: a 4 x 2 picture at 24 bpp gives 32 / 4 = 8 pixels.
    const std::size_t count = bytes / (colour_channels + 1);
    const unsigned char* from = static_cast<const unsigned char*>(colour->get_data());
    const unsigned char* mask = static_cast<const unsigned char*>(alpha->get_data());
    unsigned char* to = pixels;
    // The alpha picture has one byte per pixel, so the pixel count is also its index.
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < colour_channels; ++c)
            *to++ = *from++;
        *to++ = mask[i];
    }
}

ImageCombiner::~ImageCombiner()
{
    std::free(pixels);
}
