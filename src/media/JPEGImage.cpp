#include "JPEGImage.h"

#include "Exception.h"
#include "File.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <jerror.h>

namespace {

struct JPEGErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer is ours too
    std::jmp_buf landing;
    char message[JMSG_LENGTH_MAX];
};

enum JPEGResult { jpeg_decoded, jpeg_failed, jpeg_no_memory };

// Everything the decoding frame touches lives here, in plain C data, so a
// longjmp back into that frame skips no destructor and loses no value.
struct JPEGDecoding {
    const JOCTET* data;
    std::size_t size;
    jpeg_decompress_struct info;
    JPEGErrorManager error;
    unsigned char* pixels;
    int width;
    int height;
    int bpp;
};

// Handed to the library when the data runs out, so that a truncated
// picture ends as if its end-of-image code had been found.
const JOCTET end_of_image[2] = { 0xFF, JPEG_EOI };

void install_source(j_decompress_ptr info, const JOCTET* data, std::size_t size)
{
    void* memory = (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT,
                                              sizeof(jpeg_source_mgr));
    jpeg_source_mgr* source = static_cast<jpeg_source_mgr*>(memory);
    source->init_source = JPEGImage::init_source;
    source->fill_input_buffer = JPEGImage::fill_input_buffer;
    source->skip_input_data = JPEGImage::skip_input_data;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = JPEGImage::init_source;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;
    info->src = source;
}

// Holds no C++ object: libjpeg errors longjmp back here.
JPEGResult decode_jpeg(JPEGDecoding* d)
{
    d->info.err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = JPEGImage::error_exit;
    if (setjmp(d->error.landing)) {
        jpeg_destroy_decompress(&d->info);
        std::free(d->pixels);
        d->pixels = NULL;
        return jpeg_failed;
    }
    jpeg_CreateDecompress(&d->info, 62, sizeof(d->info));
    install_source(&d->info, d->data, d->size);
    jpeg_read_header(&d->info, TRUE);
    // A progressive picture keeps all its coefficients, two bytes per
    // sample: bounded so that an oversized one fails instead of taking
    // all memory.
    d->info.mem->max_memory_to_use = static_cast<long>(2 * max_picture_bytes);
    jpeg_calc_output_dimensions(&d->info);
    std::size_t output_bytes = 0;
    if (!multiply_size(d->info.output_width, d->info.output_height, d->info.output_components, &output_bytes)
        || output_bytes > max_picture_bytes) {
        jpeg_destroy_decompress(&d->info);
        return jpeg_no_memory;
    }
    jpeg_start_decompress(&d->info);

    d->width = static_cast<int>(d->info.output_width);
    d->height = static_cast<int>(d->info.output_height);
    d->bpp = 8 * d->info.output_components;
    const std::size_t stride = static_cast<std::size_t>(d->info.output_width) * d->info.output_components;
    JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(stride), 1);

    std::size_t bytes = 0;
    if (multiply_size(stride, d->info.output_height, 1, &bytes))
        d->pixels = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!d->pixels) {
        jpeg_destroy_decompress(&d->info);
        return jpeg_no_memory;
    }

    while (d->info.output_scanline < d->info.output_height) {
        // The source never suspends, so every call yields a row; a zero
        // would otherwise spin here for ever.
        if (jpeg_read_scanlines(&d->info, row, 1) != 1) {
            std::strcpy(d->error.message, "Decoder made no progress");
            jpeg_destroy_decompress(&d->info);
            std::free(d->pixels);
            d->pixels = NULL;
            return jpeg_failed;
        }
        std::memcpy(d->pixels + (d->info.output_scanline - 1) * stride, row[0], stride);
    }
    jpeg_finish_decompress(&d->info);
    jpeg_destroy_decompress(&d->info);
    return jpeg_decoded;
}

} // namespace

void JPEGImage::error_exit(j_common_ptr cinfo)
{
    JPEGErrorManager* error = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->landing, 1);
}

void JPEGImage::init_source(j_decompress_ptr)
{
}

boolean JPEGImage::fill_input_buffer(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = end_of_image;
    cinfo->src->bytes_in_buffer = sizeof end_of_image;
    return TRUE;
}

void JPEGImage::skip_input_data(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    std::size_t skip = static_cast<unsigned long>(count);
    if (skip > source->bytes_in_buffer)
        skip = source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

JPEGImage::JPEGImage(File* file)
    : pixels(nullptr)
{
    JPEGDecoding d;
    std::memset(&d, 0, sizeof d);
    d.data = static_cast<const JOCTET*>(file->get_data());
    d.size = file->get_size() > 0 ? static_cast<std::size_t>(file->get_size()) : 0;

    JPEGResult result = decode_jpeg(&d);
    pixels = d.pixels;
    width = d.width;
    height = d.height;
    bpp = d.bpp;
    if (result == jpeg_no_memory)
        throw new FatalException("Couldn't allocate memory for JPEG image");
    if (result == jpeg_failed)
        throw new FatalException("JPEG error", d.error.message);
}

JPEGImage::~JPEGImage()
{
    std::free(pixels);
}
