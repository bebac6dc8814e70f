// Writes the sample show's pack, demo.dat, into the current directory:
// a script, pictures, a model, a font and music, all made here (the font
// is the system's DejaVu Sans).
#include "MusicEncoder.h"
#include "PackWriter.h"
#include "PictureEncoder.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;
// The only input read from disk; main stops if it is empty or cannot be read.
const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A dark blue-to-purple gradient with soft diagonal stripes.
std::string background_picture()
{
    const int width = 320, height = 240;
    std::vector<unsigned> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A sine of x + y gives diagonal stripes about 78 pixels apart. Red runs 20 to 100 and
            // green 10 to 30, while blue falls from 180 at the top row to about 60 at the bottom.
            double stripe = 0.5 + 0.5 * std::sin((x + y) * 0.08);
            samples.push_back(unsigned(20 + 60.0 * y / height + 20 * stripe));
            samples.push_back(unsigned(10 + 20 * stripe));
            samples.push_back(unsigned(60 + 120.0 * (height - y) / height));
        }
    }
    PNGOptions options;
    return encode_png(width, height, options, samples);
}

// A glowing ring with transparent surroundings.
std::string ring_picture()
{
    const int size = 128;
    std::vector<unsigned> samples;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Offsets from the picture's centre, measured at pixel centres. r is 1 at the middle
            // of an edge and above 1 in the corners.
            double dx = x - size / 2 + 0.5, dy = y - size / 2 + 0.5;
            double r = std::sqrt(dx * dx + dy * dy) / (size / 2);
            // A peak at r = 0.7: there glow is 1 and the pixel is (255, 212, 255) with alpha 255.
            // The alpha factor 1.5 reaches full opacity before the peak, and fmin caps it at 1.
            double glow = std::exp(-std::pow((r - 0.7) * 6, 2));
            samples.push_back(unsigned(255 * glow));
            samples.push_back(unsigned(200 * glow + 40 * (1 - r > 0 ? 1 - r : 0)));
            samples.push_back(unsigned(80 + 175 * glow));
            samples.push_back(unsigned(255 * std::fmin(1.0, glow * 1.5)));
        }
    }
    PNGOptions options;
    options.colour_type = 6;
    return encode_png(size, size, options, samples);
}

// An orange and cream checkerboard for the model.
std::string checker_picture()
{
    const int size = 64;
    std::vector<unsigned> samples;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // 8-pixel squares, an 8 by 8 board across the 64 pixels.
            bool dark = ((x / 8) + (y / 8)) % 2;
            samples.push_back(dark ? 230 : 250);
            samples.push_back(dark ? 110 : 230);
            samples.push_back(dark ? 30 : 190);
        }
    }
    PNGOptions options;
    return encode_png(size, size, options, samples);
}

// A torus about the Z axis as a presorted .obj model: a grid of vertices
// (the seam repeated, so the texture wraps once each way) in triangles
// that face outwards.
std::string torus_model()
{
    const int rings = 32, sides = 16;
    const double major = 1.0, minor = 0.4;
    std::ostringstream text;
    text << "# torus, " << rings << " x " << sides << "\ng presorted\n";
    // 33 by 17 vertices, the first and last ring and side repeated at the seam, so the texture
    // coordinates can reach their end values.
    for (int i = 0; i <= rings; ++i) {
        double theta = 2 * pi * i / rings;
        for (int j = 0; j <= sides; ++j) {
            double phi = 2 * pi * j / sides;
            double reach = major + minor * std::cos(phi);
            text << "v " << reach * std::cos(theta) << " " << reach * std::sin(theta) << " " << minor * std::sin(phi)
                 << "\n";
        }
    }
    for (int i = 0; i <= rings; ++i) {
        for (int j = 0; j <= sides; ++j)
            text << "vt " << 4.0 * i / rings << " " << 1.0 * j / sides << "\n";
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            // 1-based .obj indices. Example: i 0, j 0 gives a 1, b 18, c 19 and d 2, split into
            // triangles 1 18 19 and 1 19 2.
            int a = i * (sides + 1) + j + 1, b = a + sides + 1, c = b + 1, d = a + 1;
            text << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
        }
    }
    return text.str();
}

// A short arpeggio over a bass note, 44100 Hz stereo.
std::string music(double seconds)
{
    const int rate = 44100;
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18 };
    const double beat = 0.25;
    size_t frames = size_t(seconds * rate);
    // Interleaved left and right samples.
    std::vector<short> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        // A note for every quarter second. The six notes repeat, and each run of 24 beats (6 s)
        // alternates between plain and raised by 1.122. Example: t 6.1 s is beat 24, so notes[0]
        // gives 220 * 1.122 = 246.84 Hz.
        int step = int(t / beat);
        double in_beat = t - step * beat;
        double note = notes[step % 6] * (step / 24 % 2 ? 1.122 : 1.0);
        double lead = std::sin(2 * pi * note * t) * std::exp(-in_beat * 8);
        double bass = std::sin(2 * pi * 55.0 * t) * 0.6;
        // Full volume until the last 1.5 s, then a fall to 0 at the end.
        double fade = std::fmin(1.0, (seconds - t) / 1.5);
        double left = (0.35 * lead + 0.25 * bass) * fade;
        double right = (0.25 * lead + 0.35 * bass) * fade;
        // Peaks are 0.35 + 0.25*0.6 = 0.5 on the left and 0.25 + 0.35*0.6 = 0.46 on the right, so
        // the short never overflows.
        samples[2 * i] = short(left * 32767);
        samples[2 * i + 1] = short(right * 32767);
    }
    return encode_ogg_vorbis(samples);
}

std::string script()
{
    // The drop marker at 6 s is used by name in time='drop' and time='drop+0.6'. The two files
    // read through zlib: are the entries main adds with the extra true argument.
    return "<?xml version='1.0'?>\n"
           "<demo title='demoplayer sample show'>\n"
           "  <music file='music.ogg'/>\n"
           "  <marker name='drop' time='6'/>\n"
           "  <background file='sky.png' curve='linear'>\n"
           "    <start time='0' alpha='0'/><point time='2' alpha='1'/><end time='12' alpha='1'/>\n"
           "  </background>\n"
           "  <image file='ring.png' curve='autospline' layer='1'>\n"
           "    <start time='0.5' xcsize='0' ycsize='0' xpos='0.6667' ypos='0.5' xsize='0' ysize='0' alpha='0'/>\n"
           "    <point time='3' xcsize='0.6' ycsize='0.6' xpos='0.5' ypos='0.45' alpha='1'/>\n"
           "    <point time='drop' xcsize='0.4' ycsize='0.4' xpos='0.8333' ypos='0.55' alpha='1'/>\n"
           "    <end time='12' xcsize='0.9' ycsize='0.9' xpos='0.6667' ypos='0.5' xsize='0' ysize='0' alpha='0'/>\n"
           "  </image>\n"
           "  <objmodel file='zlib:torus.obj' texture='checker.png' curve='linear' layer='0.5'>\n"
           "    <start time='2' xrot='-60' yrot='0' zrot='0' xpos='0' ypos='0' zpos='-7' scale='0.2' red='1' green='1'"
           " blue='1' alpha='0' user1='0' user2='0' user3='0' user4='0'/>\n"
           "    <point time='4' scale='1' alpha='1'/>\n"
           "    <point time='drop' xrot='-40' zrot='200' xpos='-1.2'/>\n"
           "    <point time='10' alpha='1'/>\n"
           "    <end time='12' xrot='-20' yrot='90' zrot='360' xpos='0' zpos='-6' scale='1.2' alpha='0'/>\n"
           "  </objmodel>\n"
           "  <invert curve='linear' layer='3'>\n"
           "    <start time='drop' alpha='1'/><end time='drop+0.6' alpha='0'/>\n"
           "  </invert>\n"
           "  <text font='zlib:sans.ttf' text='demoplayer|sample show' size='48' blend='add' curve='linear' layer='2'>\n"
           "    <start time='1' xpos='0.22' ypos='0.62' red='1' green='0.8' blue='0.3' alpha='0'/>\n"
           "    <point time='2.5' xpos='0.26' alpha='1'/>\n"
           "    <end time='12' xpos='0.32' ypos='0.62' red='0.3' green='0.8' blue='1' alpha='0'/>\n"
           "  </text>\n"
           "</demo>\n";
}

} // namespace

int main()
{
    std::string font = read_file(font_path);
    if (font.empty()) {
        std::fprintf(stderr, "make-sample-show: cannot read %s (package fonts-dejavu-core)\n", font_path);
        return 1;
    }
    std::vector<PackEntry> entries;
    // The entry names must be those the script refers to.
    entries.emplace_back("demo.xml", script());
    entries.emplace_back("music.ogg", music(12.0));
    entries.emplace_back("sky.png", background_picture());
    entries.emplace_back("ring.png", ring_picture());
    entries.emplace_back("sans.ttf", font, true);
    entries.emplace_back("torus.obj", torus_model(), true);
    entries.emplace_back("checker.png", checker_picture());
    // Written into the current directory, replacing any demo.dat there.
    write_pack("demo.dat", entries);
    std::printf("wrote demo.dat (%zu entries)\n", entries.size());
    return 0;
}
