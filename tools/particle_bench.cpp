// Measures what the particle stream costs against bare GL. For 1,000,
// 10,000 and 100,000 particles on a straight and on a curved path, in the
// same run:
//   player: ParticlePathHandler::frame (advance, place, sort, draw);
//   bare:   the same quads drawn from the handler's own arrays with one
//           glDrawArrays, in the same GL state.
// Each frame ends with glFinish. Prints frames per second, the cost per
// particle and the ratio of the two frame times (player / bare), best of
// three alternating rounds, and what the player adds per particle (its
// advance, placing and sorting). Run by hand, with DISPLAY set:
//   particle-bench [seconds per measurement]
#include "BenchWindow.h"
#include "Exception.h"
#include "GLHeaders.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "ParticlePathHandler.h"
#include "PictureEncoder.h"
#include "TempDir.h"
#include "Texture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void set_projection()
{
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(53.0, double(4.0f / 3.0f), 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
}

std::string spark()
{
    std::vector<unsigned> samples;
    for (int i = 0; i < 16 * 16; ++i) {
        int x = i % 16 - 8, y = i / 16 - 8;
        unsigned v = x * x + y * y < 64 ? 255 - 3 * unsigned(x * x + y * y) : 0;
        samples.insert(samples.end(), { v, v, v });
    }
    PNGOptions options;
    return encode_png(16, 16, options, samples);
}

void add_key(ParticlePathHandler& stream, const char* element, std::vector<std::string> pairs)
{
    std::vector<const char*> list;
    for (const std::string& s : pairs)
        list.push_back(s.c_str());
    list.push_back(nullptr);
    stream.add_time_element(nullptr, element, list.data());
}

std::unique_ptr<ParticlePathHandler> make_stream(int count, bool curved)
{
    std::string number = std::to_string(count);
    ParamMap attributes;
    attributes.set("curve", const_cast<char*>(curved ? "autospline" : "line"));
    attributes.set("size", const_cast<char*>("0.02"));
    attributes.set("speed", const_cast<char*>("0.7"));
    attributes.set("radius", const_cast<char*>("0.3"));
    attributes.set("texture", const_cast<char*>("spark.png"));
    attributes.set("numparticles", &number[0]);
    std::unique_ptr<ParticlePathHandler> stream(new ParticlePathHandler(nullptr, "", "particlepath", &attributes));
    add_key(*stream, "start", { "time", "0", "x", "-6", "y", "-2", "z", "-14", "alpha", "1" });
    if (curved) {
        add_key(*stream, "point", { "time", "3", "x", "-2", "y", "3", "z", "-10" });
        add_key(*stream, "point", { "time", "6", "x", "2", "y", "-2", "z", "-12" });
        add_key(*stream, "point", { "time", "9", "x", "5", "y", "2", "z", "-9" });
    }
    add_key(*stream, "end", { "time", "12", "x", "6", "y", "1", "z", "-16", "alpha", "1" });
    stream->finish();
    return stream;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames per second of draw(frame number) over about the given time.
template <typename Draw>
double frames_per_second(double seconds, Draw draw)
{
    int frames = 0;
    double start = now(), elapsed = 0;
    do {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(frames++);
        glFinish();
        elapsed = now() - start;
    } while (elapsed < seconds);
    return frames / elapsed;
}

void bare_draw(const ParticlePathHandler& stream)
{
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    stream.particle_texture->bind();
    glVertexPointer(3, GL_FLOAT, 0, stream.corner_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, stream.corner_texcoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_QUADS, 0, 4 * stream.numparticles);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (!open_bench_window(640, 480)) {
        std::fprintf(stderr, "particle-bench: no GLX context (is DISPLAY set?)\n");
        return 1;
    }
    set_projection();
    TempDir folder;
    write_pack("demo.dat", { { "spark.png", spark() } });

    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("%-8s %9s | %10s %12s | %10s %12s | %11s %18s\n", "path", "particles", "player fps", "us/particle",
                "bare fps", "us/particle", "player/bare", "added us/particle");
    try {
        for (bool curved : { false, true }) {
            for (int count : { 1000, 10000, 100000 }) {
                std::unique_ptr<ParticlePathHandler> stream = make_stream(count, curved);
                // Alternating rounds, best of each: the two share whatever
                // else the machine is doing.
                double player = 0, bare = 0;
                int frame = 0;
                for (int round = 0; round < 3; ++round) {
                    player = std::max(player, frames_per_second(seconds / 3, [&](int) {
                        stream->frame(float(frame++ % 1000) / 1000.0f);
                    }));
                    bare = std::max(bare, frames_per_second(seconds / 3, [&](int) { bare_draw(*stream); }));
                }
                std::printf("%-8s %9d | %10.1f %12.4f | %10.1f %12.4f | %11.2f %18.4f\n",
                            curved ? "curved" : "straight", count, player, 1e6 / player / count, bare,
                            1e6 / bare / count, bare / player, 1e6 * (1 / player - 1 / bare) / count);
            }
        }
    } catch (Exception* e) {
        std::fprintf(stderr, "particle-bench: %s\n", e->get_message());
        return 1;
    }
    return 0;
}
