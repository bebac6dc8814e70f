#ifndef DEMO_JPEGIMAGE_H
#define DEMO_JPEGIMAGE_H

#include "Image.h"

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

class File;

// A JPEG picture decoded from the bytes of a File: grey 8 bpp, colour 24,
// CMYK/YCCK 32. The File stays the caller's.
class JPEGImage : public Image {
public:
    explicit JPEGImage(File* file);
    ~JPEGImage() override;
    void* get_data() override { return pixels; }

    unsigned char* pixels;

    // libjpeg callbacks. They run inside libjpeg's frames and never throw:
    // errors jump back to the decoding frame.
    static void error_exit(j_common_ptr cinfo);
    static void init_source(j_decompress_ptr cinfo);
    static boolean fill_input_buffer(j_decompress_ptr cinfo);
    static void skip_input_data(j_decompress_ptr cinfo, long count);
};

#endif
