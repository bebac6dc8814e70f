// Measures what the player adds to picture loading. Builds a pack of large
// pictures in a fresh temporary folder, then, in the same run:
//   player: get_texture per picture (pack entry read, decode, upload with
//           mipmaps), and Image::load alone (pack read and decode);
//   bare:   the same bytes decoded with libjpeg's own memory source and
//           libpng's simplified reader, and uploaded with gluBuild2DMipmaps.
// Prints the best of several runs of each and the ratios. Run by hand, with
// DISPLAY set (a GLX context is needed for the uploads):
//   picture-bench [runs]
#include "BenchWindow.h"
#include "Exception.h"
#include "File.h"
#include "Image.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"
#include "Texture.h"

#include <GL/glu.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

namespace {

// Each picture carries its pack entry name and encoded bytes, plus the size and channel count the
// bare path needs to choose a PNG format and upload parameters.
struct Picture {
    std::string name;
    std::string bytes;
    int width, height, channels;
};

// Smooth gradients with some noise: compresses like a photograph, not like
// a flat test card.
std::vector<unsigned char> photo_like(int width, int height, int channels)
{
    // The size is computed in size_t, so the product never passes through int.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
    unsigned seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // A linear congruential step from a fixed seed of 1, so every call with the same
                // size returns the same pixels; the noise added below is `(seed >> 16) % 24`, in
                // 0..23.
                seed = seed * 1103515245u + 12345u;
                // Each channel gets its own slope in x and y. For x=9, y=7, c=0: 9/9 + 21/7 = 1 +
                // 3 = 4, plus noise, mod 256.
                int v = (x * (c + 1) / 9 + y * (3 - c) / 7 + static_cast<int>((seed >> 16) % 24)) % 256;
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<unsigned char>(v);
            }
    return pixels;
}

// Three RGB JPEGs named big0..big2.jpg, then big0.png as RGB (colour type 2) and big1.png as RGBA
// (colour type 6). The names differ only by extension, so each pack entry name is unique.
std::vector<Picture> make_pictures()
{
    std::vector<Picture> pictures;
    const int side = 2048;
    for (int i = 0; i < 3; ++i) {
        Picture p{ "big" + std::to_string(i) + ".jpg", "", side, side, 3 };
        p.bytes = encode_jpeg(side, side, 3, photo_like(side, side, 3));
        pictures.push_back(p);
    }
    for (int i = 0; i < 2; ++i) {
        Picture p{ "big" + std::to_string(i) + ".png", "", side, side, i == 0 ? 3 : 4 };
        PNGOptions o;
        o.colour_type = i == 0 ? 2 : 6;
        std::vector<unsigned char> pixels = photo_like(side, side, p.channels);
        // The bytes are widened element by element into the unsigned samples that encode_png
        // takes.
        p.bytes = encode_png(side, side, o, std::vector<unsigned>(pixels.begin(), pixels.end()));
        pictures.push_back(p);
    }
    return pictures;
}

// glFinish runs inside the timed span, so GL work queued by `work` counts towards its time.
double seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes one scanline per call, straight into its row of the output. Fatal errors go through
// jpeg_std_error's handler, which ends the process rather than throwing.
std::vector<unsigned char> bare_jpeg(const std::string& bytes)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
    std::vector<unsigned char> pixels(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &pixels[info.output_scanline * stride];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The format is set after begin_read and before PNG_IMAGE_SIZE, because both the buffer size and
// finish_read's conversion depend on it. A row stride of 0 means tightly packed rows.
std::vector<unsigned char> bare_png(const std::string& bytes, int channels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    return pixels;
}

// Unpack alignment 1 matches the decoders' packed rows. glFinish completes the mipmap build before
// the texture is deleted, and deleting it keeps later runs from piling up textures.
void bare_upload(const std::vector<unsigned char>& pixels, const Picture& p)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = p.channels == 4 ? GL_RGBA : GL_RGB;
    gluBuild2DMipmaps(GL_TEXTURE_2D, p.channels == 4 ? GL_RGBA8 : GL_RGB8, p.width, p.height, format,
                      GL_UNSIGNED_BYTE, pixels.data());
    glFinish();
    glDeleteTextures(1, &id);
}

// Each value starts huge, so the first run's sums always replace it.
struct Times {
    double player_load = 1e30, player_texture = 1e30, bare_decode = 1e30, bare_texture = 1e30;
};

// Each measure is summed over all pictures in one run, then kept separately as a minimum. The best
// figures for different measures may therefore come from different runs. The bare total is decode
// plus upload, which makes it comparable to get_texture.
void run_once(const std::vector<Picture>& pictures, Times& best)
{
    double load = 0, player = 0, decode = 0, bare = 0;
    for (const Picture& p : pictures) {
        load += seconds([&] { delete Image::load(p.name.c_str()); });
        player += seconds([&] { release_texture(get_texture(p.name.c_str())); });
        std::vector<unsigned char> pixels;
        // The decoder is chosen by whether the name contains ".jpg".
        double d = seconds([&] { pixels = p.name.find(".jpg") != std::string::npos ? bare_jpeg(p.bytes)
                                                                                  : bare_png(p.bytes, p.channels); });
        decode += d;
        bare += d + seconds([&] { bare_upload(pixels, p); });
    }
    best.player_load = std::min(best.player_load, load);
    best.player_texture = std::min(best.player_texture, player);
    best.bare_decode = std::min(best.bare_decode, decode);
    best.bare_texture = std::min(best.bare_texture, bare);
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument makes atoi return 0. No runs then happen, every time stays 1e30, and
    // both ratios print as 1.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (!open_bench_window(64, 64)) {
        std::fprintf(stderr, "picture-bench: no GLX context (is DISPLAY set?)\n");
        return 1;
    }
    TempDir folder;

    std::vector<Picture> pictures = make_pictures();
    std::vector<PackEntry> entries;
    size_t bytes = 0;
    for (const Picture& p : pictures) {
        entries.push_back({ p.name, p.bytes });
        bytes += p.bytes.size();
    }
    write_pack("demo.dat", entries);
    std::printf("%zu pictures of 2048 x 2048 (3 JPEG RGB, 1 PNG RGB, 1 PNG RGBA), %.1f MB packed, best of %d runs\n",
                pictures.size(), bytes / 1e6, runs);

    Times best;
    try {
        for (int i = 0; i < runs; ++i)
            run_once(pictures, best);
    } catch (Exception* e) {
        std::fprintf(stderr, "picture-bench: %s\n", e->get_message());
        return 1;
    }
    // A ratio above 1 means the player took longer than the bare libraries.
    std::printf("decode:          player (pack read + Image::load) %.3f s, bare libraries %.3f s, ratio %.3f\n",
                best.player_load, best.bare_decode, best.player_load / best.bare_decode);
    std::printf("decode + upload: player (get_texture)            %.3f s, bare libraries %.3f s, ratio %.3f\n",
                best.player_texture, best.bare_texture, best.player_texture / best.bare_texture);

    return 0;
}
