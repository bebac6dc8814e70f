#ifndef DEMO_PARTICLEPATHHANDLER_H
#define DEMO_PARTICLEPATHHANDLER_H

#include "Event.h"
#include "GLHeaders.h"

class texture;

// One particle: its place on the path (negative: not on it, not drawn) and
// its place on the disc across the path.
struct Particle {
    float pos;
    float side_sin;
    float side_cos;
};

// Draw order entry; a depth of 0 means the particle is not drawn.
struct DepthKey {
    int index;
    float depth;
};

// The "particlepath" element: a stream of textured squares that face the
// viewer, flowing along the path of the x, y and z curves, drawn additively
// in one batch, farthest first.
class ParticlePathHandler : public Event {
public:
    typedef void(APIENTRY* LockArraysProc)(GLint first, GLsizei count);
    typedef void(APIENTRY* UnlockArraysProc)();

    ParticlePathHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~ParticlePathHandler() override;
    void frame(float progress) override;

    void respawn(int index, float path_parameter);

    texture* particle_texture;
    Particle* particles;
    int numparticles;
    float size;
    float speed;
    float radius;
    float last_progress;
    float headstart;
    float streamlength;
    float* corner_vertices;   // 4 corners x 3 floats per particle
    float* corner_texcoords;  // 4 corners x 2 floats per particle
    DepthKey* depth_keys;
    bool compiled_arrays;
    LockArraysProc lock_arrays;
    UnlockArraysProc unlock_arrays;
    bool uniform;

private:
    void read_attributes(const char* element, ParamMap* attributes);
    void allocate_tables();
    void place_initially();
    void advance(float progress);
    void place_corners(const float camera[4][4]);
    void draw();
    void release();
};

void set_identity(float matrix[4][4]);

// Two unit axes across the direction d, square to it and to each other,
// from the reference (0.2538, 0.19, -0.38). A direction parallel to the
// reference uses (0, 1, 0) instead; a zero one gives (1, 0, 0), (0, 1, 0).
void side_axes(const float d[3], float s1[3], float s2[3]);

// Sorts keys by depth, ascending; depths that are not numbers come first.
void sort_depth_keys(DepthKey* keys, int count);

// Where the random places come from: rand() unless a test puts another
// source of numbers 0..RAND_MAX in place. Null restores rand(); returns the
// source in use before.
typedef int (*ParticleRandomSource)();
ParticleRandomSource set_particle_random_source(ParticleRandomSource source);

#endif
