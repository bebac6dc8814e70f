// Measures what a frame of a heavy show costs in the player against a bare
// GL program that issues the same draws, in the same run:
//   player: the real timeline plays a show of a model of about 100,000
//           triangles with two textures and a halo, a twisted model of
//           about 10,000 vertices with normal spikes and a stream of 10,000
//           particles, at 640x480;
//   bare:   the same window, the same GL state and the same draws from
//           arrays filled once (no timeline, curves, twist, projections,
//           particle placing or sorting).
// Both play a fixed number of frames after a warm-up, best of three
// alternating rounds. Prints the frames per second of both, their ratio,
// the player's share of a frame, and the heap allocations per frame: all of
// them (the GL library allocates on its own) and those made by the
// project's own code. Then times the load of a twist of a model of about
// 100,000 vertices, and its weld rings alone. Run by hand, with DISPLAY set:
//   frame-bench [frames] [pairs]
// "pairs" also times the weld rings by comparing all pairs (seconds to
// minutes).
#include "Demo.h"
#include "Exception.h"
#include "File.h"
#include "GLExtensions.h"
#include "GLHeaders.h"
#include "GLWindow.h"
#include "ModelWriter.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "Registry.h"
#include "TempDir.h"
#include "WeldRings.h"

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Heap allocations counted while a measurement runs. Not in sanitizer
// builds, whose allocator must stay the sanitizer's.
#if defined(__SANITIZE_ADDRESS__)
#define FRAME_BENCH_COUNTS 0
#else
// Only with this set are the allocation functions below replaced and the allocation counts printed
// at the end of main.
#define FRAME_BENCH_COUNTS 1
#endif

// All allocations, and those the program's own code makes: the player is
// linked into this executable, the GL library, Xlib and the C++ runtime
// are not, so a caller inside the executable's text is the project's.
extern "C" char __executable_start;
// With __executable_start, this bounds the code linked into this executable. A return address
// inside [__executable_start, etext) is a call from the program's own code, while calls from
// shared libraries return to addresses outside it.
extern "C" char etext;

namespace {

// Off except between start_counting and the frame that ends a measurement, so setup, parsing and
// teardown are not counted. The atomics let an allocation on any thread count without a lock.
std::atomic<bool> counting{ false };
std::atomic<long> allocations{ 0 };
std::atomic<long> own_allocations{ 0 };

// caller is the return address of the replaced allocation function, so it is the code that asked
// for memory. A new written in the player returns into the executable and raises both counters; a
// malloc inside the GL library raises only allocations.
void count(const void* caller)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (caller >= static_cast<const void*>(&__executable_start) && caller < static_cast<const void*>(&etext))
        own_allocations.fetch_add(1, std::memory_order_relaxed);
}

// The counters are reset before counting is switched on, so the player's round and the bare round
// each start from zero. Nothing resets them when counting stops, so the round's Result can read
// them afterwards.
void start_counting()
{
    allocations = 0;
    own_allocations = 0;
    counting = true;
}

} // namespace

#if FRAME_BENCH_COUNTS
extern "C" {
// glibc's own entry points, so that the replacements below can forward to the real allocator
// without calling themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

// Every replacement counts first and then forwards, so counting adds one relaxed load outside a
// measurement and changes no result.
void* malloc(size_t size)
{
    count(__builtin_return_address(0));
    return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size)
{
    count(__builtin_return_address(0));
    return __libc_calloc(count_, size);
}

void* realloc(void* block, size_t size)
{
    count(__builtin_return_address(0));
    return __libc_realloc(block, size);
}

// Frees are not counted; only allocations are.
void free(void* block)
{
    __libc_free(block);
}
}

// Here, so that a new in the project's code has a caller to tell.
void* operator new(size_t size)
{
    count(__builtin_return_address(0));
    // A request of zero bytes still gets a distinct block, as operator new must return one. A null
    // from the allocator becomes bad_alloc instead of a null pointer.
    void* block = __libc_malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* operator new[](size_t size)
{
    count(__builtin_return_address(0));
    void* block = __libc_malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Each delete releases straight to __libc_free to match the __libc_malloc in the replaced news;
// the sized forms ignore the size.
void operator delete(void* block) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, size_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    __libc_free(block);
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Both the player's pack and the bare scene build their models from these counts, so the two sides
// draw the same meshes.
const int big_rings = 224, big_segments = 224;      // 100,352 triangles
const int twist_rings = 70, twist_segments = 142;   // 10,296 vertices
const int load_rings = 315, load_segments = 316;    // 100,172 vertices
// Used by the show's numparticles and by place_particles, so both sides draw the same number of
// squares.
const int particles = 10000;
const float particle_size = 0.05f;
// Show time per frame, fixed and independent of how fast frames are drawn.
const float frame_step = 1.0f / 60;

// Noisy stripes; the alpha channel fades from the middle column outwards.
std::vector<unsigned char> pixels(int side, int channels, unsigned seed)
{
    std::vector<unsigned char> samples;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            for (int c = 0; c < channels; ++c) {
                // A linear congruential step for each sample, so the same seed always gives the
                // same picture.
                seed = seed * 1103515245u + 12345u;
                // Example with side 16: alpha is 255 at x = 8 and 255 - 255*8*2/16 = 0 at x = 0.
                // The colour channels mix x and y weights with 5 bits of the seed and wrap at 256.
                int value = c == 3 ? 255 - 255 * std::abs(x - side / 2) * 2 / side
                                   : int((x * (c + 1) + y * (3 - c) + (seed >> 16) % 32) % 256);
                samples.push_back(static_cast<unsigned char>(value));
            }
        }
    }
    // Row by row, with the channels interleaved: side*side*channels bytes.
    return samples;
}

// Encodes the same texels that bare_texture uploads for the same arguments, so the player and the
// bare program sample identical textures. PNG colour type 6 is RGBA and 2 is RGB.
std::string picture(int side, int channels, unsigned seed)
{
    std::vector<unsigned char> samples = pixels(side, channels, seed);
    PNGOptions options;
    options.colour_type = channels == 4 ? 6 : 2;
    return encode_png(side, side, options, std::vector<unsigned>(samples.begin(), samples.end()));
}

// The curves' values at the start; the end turns the big model about Y and
// runs the twist's phase.
const char* const big_start = "xrot='20' yrot='0' zrot='0' xpos='-0.6' ypos='0' zpos='-4' scale='1.2' red='1'"
                              " green='1' blue='1' alpha='1' user1='0' user2='0' user3='0' user4='0'";
// Differs from big_start only in yrot. twist_end likewise differs from twist_start only in user1.
const char* const big_end = "xrot='20' yrot='3600' zrot='0' xpos='-0.6' ypos='0' zpos='-4' scale='1.2' red='1'"
                            " green='1' blue='1' alpha='1' user1='0' user2='0' user3='0' user4='0'";
const char* const twist_start = "xrot='0' yrot='0' zrot='0' xpos='1.2' ypos='0' zpos='-5' scale='1' red='0.8'"
                                " green='0.9' blue='1' alpha='1' user1='0' user2='0.15' user3='0.15' user4='0.2'";
const char* const twist_end = "xrot='0' yrot='0' zrot='0' xpos='1.2' ypos='0' zpos='-5' scale='1' red='0.8'"
                              " green='0.9' blue='1' alpha='1' user1='1000' user2='0.15' user3='0.15' user4='0.2'";

// Every file named here must be an entry of the pack written in main. halolength 0.03 and
// stencilmask 1 are the values draw_big and play_bare use for the halo.
std::string heavy_show()
{
    return std::string("<demo title='frame-bench'>")
           + "<objmodel file='big.obj' texture0='a.png' texture1='b.png' halo='yes' halolength='0.03'"
             " stencilmask='1' curve='linear'><start time='0' " + big_start + "/><end time='1000' " + big_end
           + "/></objmodel>"
             "<twist file='twist.obj' wave='3' normalspike='yes' normalspiketexture='spike.png' curve='linear'>"
             "<start time='0' " + twist_start + "/><end time='1000' " + twist_end + "/></twist>"
             "<particlepath texture='spark.png' curve='linear' size='" + std::to_string(particle_size)
           + "' speed='0.5' radius='0.3' numparticles='" + std::to_string(particles) + "'>"
             "<start time='0' x='-3' y='-1' z='-8' alpha='1'/><end time='1000' x='3' y='1' z='-6' alpha='1'/>"
             "</particlepath>"
             "</demo>";
}

// Plays the show on a clock that advances one sixtieth of a second per
// frame; counts the frames after the warm-up.
class BenchRun : public DemoObserver {
public:
    // Show time depends only on the number of frames drawn. Both sides therefore draw the same
    // poses however slow a frame is.
    BenchRun(Demo& demo, int warmup, int frames) : demo(demo), warmup(warmup), frames(frames) {}
    float time() override { return frame_step * drawn; }
    void frame_drawn() override
    {
        ++drawn;
        // Example with warmup 20 and frames 200: timing starts after the 20th frame and stops
        // after the 220th, so exactly 200 frames are measured.
        if (drawn == warmup) {
            start = Clock::now();
            start_counting();
        }
        if (drawn == warmup + frames) {
            // Counting stops before the quit is asked for through the window's flag, so the
            // allocations of ending the play fall outside the count.
            counting = false;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            demo.window->quit = true;
        }
    }

    Demo& demo;
    int warmup, frames;
    int drawn = 0;
    Clock::time_point start;
    double seconds = 0;
};

// One round's measured seconds and the counters as they stood when counting stopped.
struct Result {
    double seconds;
    long allocations;
    long own_allocations;
};

// A Demo as the program makes it with "-windowed -640x480 -nosound", its
// elements registered and the pack's demo.xml parsed.
class WindowedShow {
public:
    // argv points into args, which is never resized afterwards, so the pointers stay valid for as
    // long as the Demo lives. The trailing null ends argv as in main.
    WindowedShow() : args{ "frame-bench", "-windowed", "-640x480", "-nosound" }
    {
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // The count excludes the trailing null.
        demo.reset(new Demo(int(args.size()), argv.data()));
        register_factories(demo.get());
    }

    // Reads demo.xml from the pack, so a demo.dat must already be written in the current
    // directory.
    void parse()
    {
        std::unique_ptr<File> script(File::open("demo.xml"));
        demo->parse_script(script.get());
    }

    std::vector<std::string> args;
    std::vector<char*> argv;
    std::unique_ptr<Demo> demo;
};

// Builds and parses a fresh show each round. The parse runs before the warm-up frames, so it is
// never timed.
Result play_player(int warmup, int frames)
{
    WindowedShow show;
    show.parse();
    Demo& demo = *show.demo;
    BenchRun run(demo, warmup, frames);
    demo.observer = &run;
    demo.play();
    return Result{ run.seconds, allocations.load(), own_allocations.load() };
}

// The bare program's copies of the two models and their derived arrays.
struct BareScene {
    // Rest shapes from sphere_model with the same counts as the pack's models; the bare side never
    // twists them.
    ModelData big, twisted;
    std::vector<Vec3> halo;
    std::vector<float> spikes;        // 4 corners x 3 per vertex, window coordinates
    std::vector<float> spike_texcoords;
    std::vector<float> particle_corners;  // 4 corners x 3 per particle
    std::vector<float> particle_texcoords;
    // Indices 0 to 4*particles - 1 in placing order; they are never sorted.
    std::vector<GLuint> particle_order;
    // Filled in play_bare and deleted at the end of its round.
    GLuint textures[4] = { 0, 0, 0, 0 };  // a, b, spike, spark
};

using ActiveTexture = void(APIENTRY*)(GLenum);
using LockArrays = void(APIENTRY*)(GLint, GLsizei);
using UnlockArrays = void(APIENTRY*)();
using DrawRangeElements = void(APIENTRY*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const GLvoid*);

// Extension entry points are fetched at run time and called through these pointers. normal_mode is
// the capability that keeps normals unit length under the 1.2 scale: rescaling when
// GL_EXT_rescale_normal exists, full normalising otherwise.
struct BareGL {
    ActiveTexture active_texture;
    ActiveTexture client_active_texture;
    LockArrays lock_arrays;
    UnlockArrays unlock_arrays;
    DrawRangeElements draw_range_elements;
    GLenum normal_mode;
};

// Unpack alignment 1 lets rows whose byte length is not a multiple of 4 upload correctly. The
// built mipmaps supply the levels that GL_LINEAR_MIPMAP_NEAREST needs.
GLuint bare_texture(int side, int channels, unsigned seed)
{
    std::vector<unsigned char> texels = pixels(side, channels, seed);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(format), side, side, format, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return id;
}

#ifndef GL_RESCALE_NORMAL_EXT
// Defined only when the GL headers lack it, so that the name can be used below.
#define GL_RESCALE_NORMAL_EXT 0x803A
#endif

// The colour serves as both the current colour and the material's ambient and diffuse, with
// blending enabled; callers then change what their pass needs.
void set_model_state(const float* colour, GLenum normal_mode)
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glEnable(normal_mode);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4fv(colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
}

// Draws in two passes. The lit, textured model writes 1 into stencil bit 0 wherever it covers. The
// halo shell then uses the same triangles with vertices pushed out along their normals, drawn in
// black only where that bit is still 0, so it shows just outside the model's outline.
void draw_big(const BareScene& s, const BareGL& gl, float angle)
{
    const ModelData& m = s.big;
    const float white[4] = { 1, 1, 1, 1 };
    GLsizei count = GLsizei(m.positions.size());
    GLsizei corners = GLsizei(m.corners.size());
    glPushMatrix();
    set_model_state(white, gl.normal_mode);
    // The hard-coded values are big_start's: position (-0.6, 0, -4), 20 degrees about X and scale
    // 1.2, with only the Y angle varying.
    glTranslatef(-0.6f, 0, -4);
    glRotatef(20, 1, 0, 0);
    glRotatef(angle, 0, 1, 0);
    // A rotation by 0 is still issued, so all three angle rotations are made as for a transform
    // with nonzero angles.
    glRotatef(0, 0, 0, 1);
    glScalef(1.2f, 1.2f, 1.2f);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glPushMatrix();

    gl.active_texture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    // Unit 0 multiplies texture a by the lit colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, s.textures[0]);
    gl.active_texture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Unit 1 gives unit 0's result times the primary alpha plus texture b times one minus that
    // alpha, following GL's interpolate.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, s.textures[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    gl.active_texture(GL_TEXTURE0);
    // Blending is switched off for the solid model even though set_model_state enabled it.
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);

    glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    gl.client_active_texture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, 0, m.texcoords.data());
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.client_active_texture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, 0, m.texcoords.data());
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glNormalPointer(GL_FLOAT, 0, m.normals.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    // The lock covers vertices 0 to count - 1, the range the draw declares.
    gl.lock_arrays(0, count);
    gl.draw_range_elements(GL_TRIANGLES, 0, GLuint(count - 1), corners, GL_UNSIGNED_INT, m.corners.data());
    for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1 }) {
        gl.active_texture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    gl.active_texture(GL_TEXTURE0);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    // From here only pixels whose stencil bit is still 0, outside the model, can be written.
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColor4f(0, 0, 0, 1);
    // The lock is released before the vertex pointer moves to the halo array, since locked arrays
    // must not change.
    gl.unlock_arrays();
    // The halo has one vertex per model vertex, so the model's corner indices and range serve it
    // unchanged.
    glVertexPointer(3, GL_FLOAT, 0, s.halo.data());
    gl.client_active_texture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.client_active_texture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    gl.draw_range_elements(GL_TRIANGLES, 0, GLuint(count - 1), corners, GL_UNSIGNED_INT, m.corners.data());
    glDisable(GL_STENCIL_TEST);
    // All stencil bits are writable again, so the next frame's glClear, which honours the stencil
    // write mask, clears the whole stencil buffer.
    glStencilMask(~0u);
    glPopMatrix();
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

// twist_start's values: position (1.2, 0, -5), no rotation and scale 1. place_spikes uses the same
// calls, so its projected spikes line up with the drawn model.
void twist_transform()
{
    glTranslatef(1.2f, 0, -5);
    glRotatef(0, 1, 0, 0);
    glRotatef(0, 0, 1, 0);
    glRotatef(0, 0, 0, 1);
    glScalef(1, 1, 1);
}

// Draws the lit model, then the spikes. The spikes are quads already in window coordinates, drawn
// under an orthographic projection that covers 0 to 1 on each axis.
void draw_twist(const BareScene& s, const BareGL& gl)
{
    const ModelData& m = s.twisted;
    const float colour[4] = { 0.8f, 0.9f, 1, 1 };
    GLsizei count = GLsizei(m.positions.size());
    glPushMatrix();
    set_model_state(colour, gl.normal_mode);
    twist_transform();
    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glNormalPointer(GL_FLOAT, 0, m.normals.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    gl.lock_arrays(0, count);
    gl.draw_range_elements(GL_TRIANGLES, 0, GLuint(count - 1), GLsizei(m.corners.size()), GL_UNSIGNED_INT,
                           m.corners.data());
    glPopMatrix();
    gl.unlock_arrays();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();

    glPushMatrix();
    twist_transform();
    // The transform's calls are issued and then replaced by the identity, because the spike
    // corners need no modelview transform.
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With near 0 and far -1, an eye z maps to depth z unchanged. Example: z 0.5 gives NDC 2*0.5 -
    // 1 = 0 and depth 0.5, so gluProject's window depth carries over.
    glOrtho(0, 1, 0, 1, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Spikes are depth-tested against the model but write no depth, so overlapping blended spikes
    // do not hide one another.
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.textures[2]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glVertexPointer(3, GL_FLOAT, 0, s.spikes.data());
    glTexCoordPointer(2, GL_FLOAT, 0, s.spike_texcoords.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Four corners per model vertex.
    gl.lock_arrays(0, count * 4);
    glDrawArrays(GL_QUADS, 0, count * 4);
    gl.unlock_arrays();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The spike texture's wrap is set back to repeat after drawing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}

// A 53 degree field of view at the 4:3 shape of 640x480. The modelview is reset as well, so every
// draw starts from the identity.
void set_perspective()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(53.0, double(4.0f / 3.0f), 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Camera-facing squares scattered along the stream's path, once.
void place_particles(BareScene& s)
{
    // next() takes 16 bits of the seed and divides by 65536, giving [0, 1). p places each square
    // along the path from (-3,-1,-8) to (3,1,-6), the show's start and end. Example: p = 0.5
    // centres it at (0, 0, -7) before jitter.
    unsigned seed = 5;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    // Counter-clockwise seen from +Z, so the squares are front faces under the culling in
    // draw_particles. Their side is 2 * particle_size.
    const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    const float texcoords[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    for (int i = 0; i < particles; ++i) {
        float p = next();
        // The x and y jitter spans ±0.3, the show's radius.
        float x = -3 + 6 * p + 0.6f * (next() - 0.5f), y = -1 + 2 * p + 0.6f * (next() - 0.5f), z = -8 + 2 * p;
        for (const auto& c : corners)
            s.particle_corners.insert(s.particle_corners.end(),
                                      { x + particle_size * c[0], y + particle_size * c[1], z });
        s.particle_texcoords.insert(s.particle_texcoords.end(), texcoords, texcoords + 8);
        for (GLuint k = 0; k < 4; ++k)
            s.particle_order.push_back(GLuint(4 * i) + k);
    }
}

void draw_particles(const BareScene& s, const BareGL& gl)
{
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Additive blending with depth writes off, so the particles add light and never hide one
    // another.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.textures[3]);
    glVertexPointer(3, GL_FLOAT, 0, s.particle_corners.data());
    glTexCoordPointer(2, GL_FLOAT, 0, s.particle_texcoords.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    gl.lock_arrays(0, 4 * particles);
    glDrawElements(GL_QUADS, GLsizei(s.particle_order.size()), GL_UNSIGNED_INT, s.particle_order.data());
    gl.unlock_arrays();
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}

// Window coordinates of the twist's spikes, once, at its rest shape.
void place_spikes(BareScene& s)
{
    // Rebuilds the projection and twist transform that draw_twist uses and reads the matrices
    // back; a current GL context is needed. A 1 by 1 viewport keeps projected x and y in 0 to 1
    // for the orthographic spike pass.
    set_perspective();
    glPushMatrix();
    twist_transform();
    GLdouble model[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    const GLint viewport[4] = { 0, 0, 1, 1 };
    const float length = 0.15f, width = 0.2f;
    for (size_t i = 0; i < s.twisted.positions.size(); ++i) {
        const Vec3& v = s.twisted.positions[i];
        const Vec3& n = s.twisted.normals[i];
        GLdouble a[3] = { 0, 0, 0 }, b[3] = { 0, 0, 0 };
        gluProject(v.x, v.y, v.z, model, projection, viewport, &a[0], &a[1], &a[2]);
        // The tip is the vertex moved 0.15 along its normal.
        gluProject(v.x + length * n.x, v.y + length * n.y, v.z + length * n.z, model, projection, viewport, &b[0],
                   &b[1], &b[2]);
        double dx = b[0] - a[0], dy = b[1] - a[1];
        // The base is widened across the on-screen direction by 0.2 of the spike's screen length,
        // and the tip is repeated, giving a triangle drawn as a quad. Example: base (0.5, 0.5) and
        // tip (0.6, 0.5) give corners (0.5, 0.52), (0.5, 0.48) and (0.6, 0.5) twice.
        const double quad[12] = { a[0] - width * dy, a[1] + width * dx, a[2], a[0] + width * dy, a[1] - width * dx, a[2],
                                  b[0], b[1], b[2], b[0], b[1], b[2] };
        for (double q : quad)
            s.spikes.push_back(float(q));
        const float corners[8] = { 0, 1, 1, 1, 1, 0, 0, 0 };
        s.spike_texcoords.insert(s.spike_texcoords.end(), corners, corners + 8);
    }
}

// Each round opens its own window; the extension pointers and normal mode are taken from that
// window's context.
Result play_bare(int warmup, int frames)
{
    GLWindow window("frame-bench", 640, 480, 32, false, 16, -1);
    BareGL gl{ reinterpret_cast<ActiveTexture>(get_proc("glActiveTextureARB")),
               reinterpret_cast<ActiveTexture>(get_proc("glClientActiveTextureARB")),
               reinterpret_cast<LockArrays>(get_proc("glLockArraysEXT")),
               reinterpret_cast<UnlockArrays>(get_proc("glUnlockArraysEXT")),
               reinterpret_cast<DrawRangeElements>(get_proc("glDrawRangeElementsEXT")),
               GLenum(has_extension("GL_EXT_rescale_normal") ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE) };
    BareScene s;
    s.big = sphere_model(big_rings, big_segments);
    s.twisted = sphere_model(twist_rings, twist_segments);
    for (size_t i = 0; i < s.big.positions.size(); ++i) {
        const Vec3& v = s.big.positions[i];
        const Vec3& n = s.big.normals[i];
        // Offset 0.03 along the normal, the show's halolength.
        s.halo.push_back(Vec3{ v.x + 0.03f * n.x, v.y + 0.03f * n.y, v.z + 0.03f * n.z });
    }
    place_spikes(s);
    place_particles(s);
    s.textures[0] = bare_texture(256, 3, 1);
    s.textures[1] = bare_texture(256, 3, 2);
    s.textures[2] = bare_texture(64, 4, 3);
    s.textures[3] = bare_texture(16, 4, 4);

    // State set once per round, outside the frame loop.
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    Clock::time_point start;
    // Frames are numbered from 1, so frame == warmup marks the same point as BenchRun's drawn ==
    // warmup.
    for (int frame = 1; frame <= warmup + frames; ++frame) {
        window.pump_events();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        set_perspective();
        // The show's Y angle rises linearly from 0 to 3600 over time 0 to 1000, that is 3.6 per
        // unit. Example: frame 60 is time 1, angle 3.6.
        draw_big(s, gl, 3.6f * frame_step * frame);
        draw_twist(s, gl);
        draw_particles(s, gl);
        set_perspective();
        if (frame == warmup) {
            start = Clock::now();
            start_counting();
        }
        // Counting stops before the last swap, but the clock is read only after the loop, so that
        // swap is timed and not counted.
        if (frame == warmup + frames)
            counting = false;
        window.swap_buffers();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    glDeleteTextures(4, s.textures);
    return Result{ seconds, allocations.load(), own_allocations.load() };
}

// Wall time of one call of work on model.
double seconds_of(void (*work)(const ModelData&), const ModelData& model)
{
    Clock::time_point start = Clock::now();
    work(model);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills a next entry per vertex using the cell-based build; the result is discarded, since only
// the time matters.
void rings_fast(const ModelData& m)
{
    std::vector<int> next(m.positions.size());
    build_weld_rings(m.positions.data(), m.normals.data(), uint32_t(next.size()), next.data());
}

void rings_by_pairs(const ModelData& m)
{
    std::vector<int> next(m.positions.size());
    build_weld_rings_by_pairs(m.positions.data(), m.normals.data(), uint32_t(next.size()), next.data());
}

// Seconds to parse a show of one twist of the model: the window opens and
// the model is read, its angles and weld rings built.
double parse_twist_show(const char* model)
{
    std::string xml = std::string("<demo title='load'><twist file='") + model + "' wave='3' curve='linear'>"
                      + "<start time='0' " + twist_start + "/><end time='1'/></twist></demo>";
    // Replaces demo.dat with a pack holding just this show and the model, stored under the name
    // the script uses.
    write_pack("demo.dat", { { "demo.xml", xml }, { model, read_file(model) } });
    WindowedShow show;
    // The clock starts after the WindowedShow is built, so only parse() is timed.
    Clock::time_point start = Clock::now();
    show.parse();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // A missing argument gives 200 frames; atoi gives 0 for text that is not a number.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const bool pairs = argc > 2 && std::strcmp(argv[2], "pairs") == 0;
    const int warmup = 20;
    // Held open for the whole run: an X server that resets when its last
    // client leaves would refuse the next window for a moment.
    Display* keep_alive = XOpenDisplay(nullptr);
    if (!keep_alive) {
        std::fprintf(stderr, "frame-bench: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    TempDir dir;
    // Built once and reused for both the load test and the weld ring timings.
    ModelData large = sphere_model(load_rings, load_segments);
    write_pack("demo.dat", { { "demo.xml", heavy_show() },
                             { "big.obj", presorted_obj(sphere_model(big_rings, big_segments)) },
                             { "twist.obj", presorted_obj(sphere_model(twist_rings, twist_segments)) },
                             { "a.png", picture(256, 3, 1) },
                             { "b.png", picture(256, 3, 2) },
                             { "spike.png", picture(64, 4, 3) },
                             { "spark.png", picture(16, 4, 4) } });
    // Errors arrive as thrown Exception pointers and are caught below.
    try {
        std::printf("heavy show at 640x480: %zu triangles with two textures and a halo; a twist of %zu vertices"
                    " with spikes; %d particles; %d frames after %d, best of 3 rounds\n",
                    sphere_model(big_rings, big_segments).corners.size() / 3,
                    sphere_model(twist_rings, twist_segments).positions.size(), particles, frames, warmup);
        // Alternating rounds, the best of each, so that neither side gains
        // from running second.
        Result player{ 1e30, 0, 0 }, bare{ 1e30, 0, 0 };
        // Each round plays the player, then the bare program. The 1e30 starts guarantee the first
        // round's results are taken.
        for (int round = 0; round < 3; ++round) {
            Result p = play_player(warmup, frames);
            Result b = play_bare(warmup, frames);
            if (p.seconds < player.seconds)
                player = p;
            if (b.seconds < bare.seconds)
                bare = b;
        }
        // Example: 200 frames in 4 s is 50 frames/s, 20 ms/frame. With the bare program at 3 s,
        // the player's share is (4 - 3) / 4 = 25 %.
        double player_fps = frames / player.seconds, bare_fps = frames / bare.seconds;
        std::printf("player  %8.1f frames/s  %8.3f ms/frame\n", player_fps, 1000 / player_fps);
        std::printf("bare GL %8.1f frames/s  %8.3f ms/frame\n", bare_fps, 1000 / bare_fps);
        std::printf("ratio player/bare %.3f; the player's own share of a frame %.1f%%\n", player_fps / bare_fps,
                    100 * (player.seconds - bare.seconds) / player.seconds);
#if FRAME_BENCH_COUNTS
        // Averaged over the measured frames of the fastest round of each side only.
        std::printf("heap allocations per frame, all: player %.2f, bare GL %.2f\n", double(player.allocations) / frames,
                    double(bare.allocations) / frames);
        std::printf("heap allocations per frame by the project's own code: player %.2f, bare GL %.2f\n",
                    double(player.own_allocations) / frames, double(bare.own_allocations) / frames);
#endif

        write_file("large.obj", presorted_obj(large));
        // Subtracting the small model's show time from the large one removes the costs shared by
        // both loads, leaving the cost of the large model.
        write_file("small.obj", presorted_obj(sphere_model(2, 3)));
        double small_show = parse_twist_show("small.obj");
        double large_show = parse_twist_show("large.obj");
        std::printf("load of a twist of a %zu-vertex model: %.3f s (show with it %.3f s, with a 12-vertex one %.3f s)\n",
                    large.positions.size(), large_show - small_show, large_show, small_show);
        // The same large model, timed with its weld rings alone and no parse.
        std::printf("  weld rings by cells %.3f s\n", seconds_of(rings_fast, large));
        if (pairs)
            std::printf("  weld rings by all pairs %.3f s\n", seconds_of(rings_by_pairs, large));
    } catch (Exception* e) {
        std::fprintf(stderr, "frame-bench: %s\n", e->get_message());
        // The kept display is closed on both exits.
        XCloseDisplay(keep_alive);
        return 1;
    }
    XCloseDisplay(keep_alive);
    return 0;
}
