#ifndef DEMO_IMAGECOMBINER_H
#define DEMO_IMAGECOMBINER_H

#include "Image.h"

// A colour picture (8 or 24 bpp) joined with an 8-bit alpha picture of the
// same size: 16 or 32 bpp. Copies both; owns neither.
class ImageCombiner : public Image {
public:
    ImageCombiner(Image* colour, Image* alpha);
    ~ImageCombiner() override;
    void* get_data() override { return pixels; }

    unsigned char* pixels;
};

#endif
