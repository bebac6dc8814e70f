// Writes the fuzz targets' seed inputs, made with the project's own test
// encoders, into <directory>/<target>/.
#include "FontEncoder.h"
#include "FuzzWorkspace.h"
#include "MusicEncoder.h"
#include "PackWriter.h"
#include "PictureEncoder.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Row-major bytes with the channels interleaved, each (37x + 11y + 80c) mod 256; for example x=1,
// y=2, c=1 gives 37 + 22 + 80 = 139.
std::vector<unsigned char> gradient(int width, int height, int channels)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c)
                pixels.push_back(static_cast<unsigned char>((x * 37 + y * 11 + c * 80) & 0xFF));
        }
    }
    return pixels;
}

// Values (3x + 5y + c) mod (max + 1), so each value fits the chosen range: with max 1, x=2, y=1,
// c=0 gives 11 mod 2 = 1.
std::vector<unsigned> samples(int width, int height, int channels, unsigned max)
{
    std::vector<unsigned> values;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c)
                values.push_back(static_cast<unsigned>(x * 3 + y * 5 + c) % (max + 1));
        }
    }
    return values;
}

// Six JPEGs with 1, 3 and 4 channels, including an odd 17x9 size, progressive coding, restart rows
// at quality 50, and an APP5 marker.
std::vector<std::string> jpegs()
{
    JPEGOptions progressive;
    progressive.progressive = true;
    JPEGOptions restarts;
    restarts.restart_rows = 1;
    restarts.quality = 50;
    JPEGOptions marked;
    marked.app5 = "demo";
    return {
        encode_jpeg(8, 8, 1, gradient(8, 8, 1)),
        encode_jpeg(17, 9, 3, gradient(17, 9, 3)),
        encode_jpeg(8, 8, 4, gradient(8, 8, 4)),
        encode_jpeg(16, 16, 3, gradient(16, 16, 3), progressive),
        encode_jpeg(24, 16, 3, gradient(24, 16, 3), restarts),
        encode_jpeg(4, 4, 1, gradient(4, 4, 1), marked),
    };
}

std::vector<std::string> pngs()
{
    std::vector<std::string> out;
    // The PNG colour type with its bit depth and the channel count that type carries: 0 is grey
    // with one channel, 2 is RGB with three, 4 is grey and alpha with two, and 6 is RGBA with
    // four.
    struct Kind {
        int colour_type, bit_depth, channels;
    } kinds[] = { { 0, 1, 1 }, { 0, 4, 1 }, { 0, 8, 1 }, { 0, 16, 1 }, { 2, 8, 3 },
                  { 2, 16, 3 }, { 4, 8, 2 }, { 6, 8, 4 }, { 6, 16, 4 } };
    for (const Kind& k : kinds) {
        PNGOptions options;
        options.colour_type = k.colour_type;
        options.bit_depth = k.bit_depth;
        // max is 2^depth - 1, so a 1-bit image samples only 0 and 1, and a 16-bit image samples up
        // to 65535.
        out.push_back(encode_png(7, 5, options, samples(7, 5, k.channels, (1u << k.bit_depth) - 1)));
    }
    PNGOptions palette;
    palette.colour_type = 3;
    palette.bit_depth = 2;
    // Twelve bytes make four RGB palette entries, which a 2-bit depth can index as 0..3, matching
    // the sample maximum of 3.
    palette.palette = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
    out.push_back(encode_png(6, 6, palette, samples(6, 6, 1, 3)));
    // The same options are reused, so this second image keeps the palette and adds transparency
    // for the first two entries and interlacing.
    palette.trns = { 0, 128 };
    palette.interlaced = true;
    out.push_back(encode_png(9, 9, palette, samples(9, 9, 1, 3)));
    // A grey image with a one-value transparency key and a gamma value.
    PNGOptions grey_key;
    grey_key.colour_type = 0;
    grey_key.trns = { 3 };
    grey_key.gamma = 1.0;
    out.push_back(encode_png(5, 5, grey_key, samples(5, 5, 1, 255)));
    // Sampled with three channels and a three-value transparency key, together with sRGB and
    // interlacing.
    PNGOptions rgb_key;
    rgb_key.trns = { 1, 2, 3 };
    rgb_key.srgb = true;
    rgb_key.interlaced = true;
    out.push_back(encode_png(8, 3, rgb_key, samples(8, 3, 3, 255)));
    return out;
}

std::string grey_png(int width, int height)
{
    PNGOptions grey;
    grey.colour_type = 0;
    return encode_png(width, height, grey, samples(width, height, 1, 255));
}

// Each join seed is a kinds byte, the colour picture as a length-prefixed piece, and the alpha
// picture as the rest. The four bit patterns cover PNG and JPEG colour each with PNG and JPEG
// alpha. The last seed pairs a 6x4 colour picture with a 4x6 alpha picture.
std::vector<std::string> joins()
{
    PNGOptions rgb;
    std::string colour_png = encode_png(6, 4, rgb, samples(6, 4, 3, 255));
    std::string colour_jpg = encode_jpeg(6, 4, 3, gradient(6, 4, 3));
    std::string grey_jpg = encode_jpeg(6, 4, 1, gradient(6, 4, 1));
    // The kinds byte: bit 0 a PNG colour picture, bit 1 a PNG alpha picture.
    return {
        std::string(1, '\x03') + FuzzPieces::encode_piece(colour_png) + grey_png(6, 4),
        std::string(1, '\x02') + FuzzPieces::encode_piece(colour_jpg) + grey_png(6, 4),
        std::string(1, '\x00') + FuzzPieces::encode_piece(grey_jpg) + grey_jpg,
        std::string(1, '\x01') + FuzzPieces::encode_piece(grey_png(6, 4)) + grey_jpg,
        std::string(1, '\x03') + FuzzPieces::encode_piece(colour_png) + grey_png(4, 6),
    };
}

// OBJ texts: quads, triangles with normals and texture coordinates, CRLF line ends with an
// exponent, a hexadecimal-looking coordinate and a negative zero, the v//vn face form with s and o
// lines, two-vertex faces, and single-vertex faces where index 2 exceeds the one vertex defined.
std::vector<std::string> models()
{
    const std::string cube_vertices =
        "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
    return {
        "# cube of quads\n" + cube_vertices
            + "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n",
        "g presorted\n" + cube_vertices
            + "vn 0 0 -1\nvn 0 0 -1\nvn 0 0 -1\nvn 0 0 -1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n",
        "v 0 0 0\r\nv 1.5e0 0 0\r\nv 0 0x1p1 -0\r\nvt 0 0\r\nvt 1 0\r\nvt 0 1\r\n"
        "vn 0 0 1\r\nf 1/1/1 2/2/1 3/3/1\r\nf 3/3/1 2/2/1 1/1/1\r\n",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\ns off\no name\nf 1//1 3//1 2//1\n",
        "v 0 0 0\nv 1 0 0\nvt 0 0\nvt 1 1\nf 1/1 2/2\nf 2/2 1/1\n",
        "v 1 2 3\nf 1\nf 1\nf 2\n",
    };
}

std::vector<std::string> scripts()
{
    // Seed 0 is a full show using marker names and marker arithmetic in times, a colour:alpha
    // image, and a zlib-packed font. Later seeds cover points out of time order, an exponent time
    // and a negative alpha, markers differing only in case, a non-numeric offset "a+x", a start
    // without an end, and element names that register_factories does not register.
    return {
        "<?xml version='1.0'?>\n"
        "<demo title='show'>\n"
        "  <music file='music.ogg' jump='0.05'/>\n"
        "  <marker name='drop' time='1.5'/>\n"
        "  <background file='sky.png' curve='linear' xoffs='3' screenwidth='640' screenheight='480'>\n"
        "    <start time='0' alpha='0'/><point time='1' alpha='1'/><end time='3' alpha='1'/>\n"
        "  </background>\n"
        "  <image file='ring.jpg:mask.png' curve='autospline' layer='1'>\n"
        "    <start time='0.5' xcsize='0' ycsize='0' xpos='0.6' ypos='0.5' xsize='0' ysize='0' alpha='0'/>\n"
        "    <point time='drop' xcsize='0.4' ycsize='0.4' xpos='0.8' ypos='0.55' alpha='1'/>\n"
        "    <point time='drop+0.5' xcsize='0.5' alpha='0.5'/>\n"
        "    <end time='3' xcsize='0.9' ycsize='0.9' xpos='0.6' ypos='0.5' xsize='0' ysize='0' alpha='0'/>\n"
        "  </image>\n"
        "  <invert curve='line' layer='3'>\n"
        "    <start time='drop-0.2' alpha='1'/><end time='drop+0.6' alpha='0'/>\n"
        "  </invert>\n"
        "  <lpp p='1'/>\n"
        "  <text font='zlib:sans.ttf' text='one|two' size='48' linedistance='0.2' blend='add' curve='linear' layer='2'>\n"
        "    <start time='1' xpos='0.2' ypos='0.6' red='1' green='0.8' blue='0.3' alpha='0'/>\n"
        "    <end time='3' xpos='0.3' ypos='0.6' red='0.3' green='0.8' blue='1' alpha='0'/>\n"
        "  </text>\n"
        "</demo>\n",
        "<demo fullscreen='no'><music file='zlib:packed.ogg'/>"
        "<invert curve='autospline'><start time='0' alpha='0'/><point time='0.1' alpha='1'/>"
        "<point time='0.3' alpha='0.2'/><point time='0.2' alpha='0.7'/><end time='1e1' alpha='-1'/></invert></demo>",
        "<demo title='x'>\n<marker name='a' time='2'/><marker name='A' time='3'/>\n"
        "<image file='p.png' curve='linear'><start time='a' alpha='1'/><end time='a+x'/></image>\n</demo>",
        "<demo><text font='f' curve='bezier'><start time='0'/><end time='1'/></text></demo>",
        "<demo><invert curve='linear'><start time='1'/></invert></demo>",
        "<demo><objmodel file='cube.obj' curve='linear' texture='t.png' halo='no'>"
        "<start time='0' xrot='0' scale='1'/><end time='2' xrot='360' alpha='1'/></objmodel>"
        "<objmodel file='zlib:model.obj' curve='linear'><start time='1'/><end time='2'/></objmodel></demo>",
        "<demo><fov curve='linear'><start time='0' fov='53'/><end time='2' fov='90'/></fov>"
        "<fog curve='line' layer='-2'><start time='0' start='10' end='20' r='1' g='0' b='0' a='1'/>"
        "<end time='2'/></fog>"
        "<camera curve='autospline' gravity='2'><start time='0' x='0' y='0' z='10' lx='0' ly='0' lz='0' zrot='0'/>"
        "<point time='1' x='5' z='5'/><end time='2' x='10' y='1' z='0' zrot='90'/></camera>"
        "<light num='0' curve='linear'><start time='0' difr='1' difg='1' difb='1' x='1' y='1' z='1' catt='1'/>"
        "<end time='2'/></light><poslight num='1' curve='linear'><start time='0'/><end time='2'/></poslight>"
        "<particlepath texture='p.png' curve='autospline' size='0.1' speed='0.5' radius='0.2' headstart='0.5'"
        " uniform='yes' streamlength='0.8' numparticles='50'><start time='0' x='-1' y='0' z='-5' alpha='1'/>"
        "<point time='1' x='0' y='1'/><end time='2' x='1' y='0' z='-6'/></particlepath>"
        "<twist file='cube.obj' wave='2' normalspike='yes' normalspiketexture='p.png' curve='linear'>"
        "<start time='0' user1='1' user2='0.5' user3='0.2'/><end time='2'/></twist></demo>",
    };
}

void write_seeds(const std::string& directory, const std::string& target, const std::vector<std::string>& seeds)
{
    std::string folder = directory + "/" + target;
    // mkdir errors are ignored, so existing folders are reused; the seeds are named seed-0, seed-1
    // and so on.
    mkdir(directory.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    for (size_t i = 0; i < seeds.size(); ++i)
        write_file(folder + "/seed-" + std::to_string(i), seeds[i]);
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the output directory, is accepted; otherwise the program exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIRECTORY\n");
        return 2;
    }
    std::string out = argv[1];

    std::vector<std::string> scripts_list = scripts();
    std::string tone = encode_tone(0.3);
    // Pack seeds: a pack holding scripts_list[1] as demo.xml, an empty entry with a repeated name
    // "b" (find_entry stops at the first "b"), an empty pack, and a hand-built header meant to
    // give directory offset 15 and length 100. With length 100, only one 64-byte record of 'd'
    // bytes is read, after the three bytes "abc".
    write_seeds(out, "pack", {
        pack_bytes({ PackEntry("demo.xml", scripts_list[1]), PackEntry("b", "abc") }),
        pack_bytes({ PackEntry("a", ""), PackEntry("b", "xyz", true), PackEntry("b", "later") }),
        pack_bytes({}),
        "PACK" + little_endian32(15) + little_endian32(100) + "abc" + std::string(64, 'd'),
    });
    std::string text = scripts_list[0];
    // zlib seeds include a doubly packed script, matching a "zlib:zlib:" name that File::open
    // peels into two inflates, a 5000-byte run, and empty content.
    write_seeds(out, "zlib", {
        zlib_pack("abc"),
        zlib_pack("abc", 2),
        zlib_pack(zlib_pack(text)),
        zlib_pack(std::string(5000, 'z')),
        zlib_pack(""),
    });
    write_seeds(out, "jpeg", jpegs());
    write_seeds(out, "png", pngs());
    write_seeds(out, "join", joins());
    // The font fuzzer takes 1 + byte % 64 as the text size, so 0x17 gives 24 and 0x05 gives 6; the
    // rest of each seed is the font.
    write_seeds(out, "font", {
        std::string(1, '\x17') + sample_truetype(),
        std::string(1, '\x05') + sample_truetype(),
        std::string(1, '\x05') + mono_bdf,
    });
    write_seeds(out, "ogg", {
        std::string(1, '\x00') + tone,
        std::string(1, '\x05') + tone,
        std::string(1, '\x00') + encode_ogg_vorbis(tone_samples(0.2, 300), 1, 22050),
    });
    // Scripts and models are written raw, with no piece framing.
    write_seeds(out, "script", scripts_list);
    write_seeds(out, "obj", models());
    return 0;
}
