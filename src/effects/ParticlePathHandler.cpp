/*
 * Runs a stream of camera-facing textured squares along the path traced by the x, y and z curves.
 * The constructor reads the attributes, allocates flat tables sized by numparticles, and places
 * every particle. Each frame then advances the particles by the progress since the previous frame
 * and respawns those past the path's end. It builds their quads from the modelview matrix, sorts
 * them by depth and draws them. The particle, corner and depth tables share one index per
 * particle, with four corners per quad; release frees them all. The random source can be swapped
 * and feeds both placements and respawns.
 */
#include "ParticlePathHandler.h"

#include "Curve.h"
#include "Exception.h"
#include "GLExtensions.h"
#include "Image.h"
#include "ParamMap.h"
#include "Texture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

const double pi = 3.14159265358979323846;
const float reference[3] = { 0.2538f, 0.19f, -0.38f };

int standard_random() { return std::rand(); }

// Every draw_random call goes through this pointer, so a replacement from
// set_particle_random_source changes both initial placement and respawns.
ParticleRandomSource random_source = standard_random;

// A number in [0, 1). RAND_MAX + 1 overflows an int, and in single
// precision the quotient can round up to 1.
double draw_random()
{
    return double(random_source()) / (double(RAND_MAX) + 1.0);
}

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// normalise(from x d) and normalise(that x d); false when from x d is zero
// or lost in rounding against the sizes of from and d.
bool axes_from(const float from[3], const float d[3], float s1[3], float s2[3])
{
    float c[3];
    cross(from, d, c);
    float length2 = dot(c, c);
    // The squared cross length is |from|²·|d|²·sin² of their angle, so this asks for sin² above
    // 1e-10, an angle above about 1e-5 radians; the negated form also fails a NaN length.
    if (!(length2 > 1e-10f * dot(from, from) * dot(d, d)))
        return false;
    float length = std::sqrt(length2);
    for (int i = 0; i < 3; ++i)
        s1[i] = c[i] / length;
    // s1 is a unit vector square to d, so s1 x d already has length |d|; dividing makes s2 a unit
    // vector whatever the size of d.
    cross(s1, d, c);
    length = std::sqrt(dot(c, c));
    for (int i = 0; i < 3; ++i)
        s2[i] = c[i] / length;
    return true;
}

bool depth_before(const DepthKey& a, const DepthKey& b)
{
    bool a_nan = a.depth != a.depth;
    bool b_nan = b.depth != b.depth;
    // NaN keys go first and compare equal among themselves, keeping the strict weak order
    // std::sort needs, which a plain < on NaN would break.
    if (a_nan || b_nan)
        return a_nan && !b_nan;
    return a.depth < b.depth;
}

template <typename T>
T* allocate_table(int count, std::size_t per_particle)
{
    std::size_t bytes = 0;
    // Refused when multiply_size cannot form count × per_particle × sizeof(T), e.g. 12 floats for
    // each particle's corners.
    if (!multiply_size(static_cast<std::size_t>(count), per_particle, sizeof(T), &bytes))
        throw new FatalException("Out of memory!");
    // At least one byte, so zero particles still gives a non-null table and null means only
    // failure; calloc zeroes every entry.
    T* table = static_cast<T*>(std::calloc(bytes ? bytes : 1, 1));
    if (!table)
        throw new FatalException("Out of memory!");
    return table;
}

} // namespace

void set_identity(float matrix[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[r][c] = r == c ? 1.0f : 0.0f;
}

void side_axes(const float d[3], float s1[3], float s2[3])
{
    const float up[3] = { 0, 1, 0 };
    // Tries the reference, then (0, 1, 0), then the fixed axes, which also covers a zero
    // direction.
    if (axes_from(reference, d, s1, s2) || axes_from(up, d, s1, s2))
        return;
    s1[0] = 1, s1[1] = 0, s1[2] = 0;
    s2[0] = 0, s2[1] = 1, s2[2] = 0;
}

void sort_depth_keys(DepthKey* keys, int count)
{
    // Also makes a count of 0 with a null table harmless.
    if (count < 2)
        return;
    std::sort(keys, keys + count, depth_before);
}

ParticleRandomSource set_particle_random_source(ParticleRandomSource source)
{
    ParticleRandomSource before = random_source;
    // The previous source is returned so a caller can put it back.
    random_source = source ? source : standard_random;
    return before;
}

ParticlePathHandler::ParticlePathHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "x:y:z:alpha"), particle_texture(nullptr), particles(nullptr),
      numparticles(0), size(0), speed(0), radius(0), last_progress(0), headstart(1), streamlength(-1),
      corner_vertices(nullptr), corner_texcoords(nullptr), depth_keys(nullptr), compiled_arrays(false),
      lock_arrays(nullptr), unlock_arrays(nullptr), uniform(false)
{
    // A throwing constructor runs no destructor, so the catch frees whatever was allocated or
    // loaded so far before rethrowing.
    try {
        read_attributes(element, attributes);
        allocate_tables();
        place_initially();
        last_progress = 0;
        // draw uses the lock and unlock pointers only when compiled_arrays is set.
        if (has_extension("GL_EXT_compiled_vertex_array")) {
            compiled_arrays = true;
            lock_arrays = reinterpret_cast<LockArraysProc>(get_proc("glLockArraysEXT"));
            unlock_arrays = reinterpret_cast<UnlockArraysProc>(get_proc("glUnlockArraysEXT"));
        }
    } catch (...) {
        release();
        throw;
    }
}

ParticlePathHandler::~ParticlePathHandler()
{
    release();
}

void ParticlePathHandler::release()
{
    // Every pointer is nulled after freeing, so a second call frees nothing twice; std::free
    // ignores null.
    release_texture(particle_texture);
    particle_texture = nullptr;
    std::free(particles);
    std::free(depth_keys);
    std::free(corner_vertices);
    std::free(corner_texcoords);
    particles = nullptr;
    depth_keys = nullptr;
    corner_vertices = nullptr;
    corner_texcoords = nullptr;
}

void ParticlePathHandler::read_attributes(const char* element, ParamMap* attributes)
{
    size = attributes->get_float("size");
    speed = attributes->get_float("speed");
    radius = attributes->get_float("radius");
    // headstart keeps its default 1 unless given; the negated range test also rejects NaN.
    if (attributes->has("headstart"))
        headstart = attributes->get_float("headstart");
    if (!(headstart >= 0 && headstart <= 1))
        throw new FatalException(element, "headstart= must be between 0 and 1!");
    if (attributes->has("uniform"))
        uniform = attributes->get_bool("uniform");
    // streamlength stays -1 unless given, which place_initially and advance read as a stream
    // without end.
    if (attributes->has("streamlength"))
        streamlength = attributes->get_float("streamlength");
    particle_texture = get_texture(attributes->get_string("texture"));
    numparticles = attributes->get_int("numparticles");
    if (numparticles < 0)
        throw new FatalException(element, "numparticles= must not be negative!");
}

void ParticlePathHandler::allocate_tables()
{
    // GL counts the corners in an int.
    if (numparticles > INT_MAX / 4)
        throw new FatalException("Out of memory!");
    // Four corners per particle: 12 vertex floats and 8 texture floats, each table indexed by
    // particle times its stride.
    particles = allocate_table<Particle>(numparticles, 1);
    corner_vertices = allocate_table<float>(numparticles, 4 * 3);
    corner_texcoords = allocate_table<float>(numparticles, 4 * 2);
    depth_keys = allocate_table<DepthKey>(numparticles, 1);
    // Texture corners (0,0), (1,0), (1,1), (0,1) in the order place_corners writes its corners:
    // −right−up, right−up, right+up, −right+up.
    const float corners[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    for (int i = 0; i < numparticles; ++i) {
        depth_keys[i].index = i;
        depth_keys[i].depth = 0;
        std::copy(corners, corners + 8, corner_texcoords + 8 * i);
    }
}

void ParticlePathHandler::place_initially()
{
    int n = numparticles;
    // Evenly spread from headstart − 1 to headstart: 5 particles with headstart 0.5 start at −0.5,
    // −0.25, 0, 0.25, 0.5, and the negative ones enter the path as they advance.
    if (uniform) {
        // One particle has no spacing: it starts at headstart - 1.
        float step = n > 1 ? 1.0f / float(n - 1) : 0.0f;
        float s = 0;
        for (int i = 0; i < n; ++i) {
            respawn(i, s - 1 + headstart);
            // With a stream length, particles whose spacing s is below 1 − streamlength are parked
            // far off the path; with streamlength 0.3 that is every s under 0.7.
            if (streamlength != -1 && s < 1 - streamlength)
                particles[i].pos = -1000;
            s += step;
        }
        return;
    }
    // Seeding matters only while the standard rand source is in use.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < n; ++i) {
        double u = draw_random();
        respawn(i, float(u - 1 + double(headstart)));
    }
}

void ParticlePathHandler::respawn(int index, float path_parameter)
{
    // The offset across the path is polar, with an angle in [0, 2π) and a distance in [0,
    // radius·π), stored as distance times sine and cosine.
    float angle = float(draw_random() * 2 * pi);
    float distance = float(double(radius) * pi * draw_random());
    Particle& p = particles[index];
    p.pos = path_parameter;
    p.side_sin = distance * std::sin(angle);
    p.side_cos = distance * std::cos(angle);
}

void ParticlePathHandler::advance(float progress)
{
    // Movement is proportional to the progress since the previous frame, so a backward jump in
    // progress moves particles back.
    float step = (progress - last_progress) * speed;
    for (int i = 0; i < numparticles; ++i) {
        Particle& p = particles[i];
        p.pos += step;
        if (p.pos <= 1)
            continue;
        // While the stream lasts, the particle reappears at the fractional part of its position
        // with a new offset, so 1.2 becomes 0.2; once progress passes streamlength it is parked
        // off the path instead.
        if (streamlength == -1 || progress <= streamlength)
            respawn(i, std::fmod(p.pos, 1.0f));
        else
            p.pos = -1000;
    }
    last_progress = progress;
}

void ParticlePathHandler::frame(float progress)
{
    advance(progress);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Depth is tested against the scene but not written, so particles never hide one another; each
    // adds its alpha-weighted colour.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // The whole stream's alpha follows the alpha curve at this progress.
    glColor4f(1, 1, 1, value("alpha", progress));
    glEnable(GL_TEXTURE_2D);
    particle_texture->bind();

    // GL hands the matrix over column by column: its rows, the camera's
    // axes, are every fourth entry.
    GLfloat column_major[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, column_major);
    // camera[r] is row r of the modelview; for a rotation, rows 0 to 2 are the viewer's right, up
    // and depth axes in model space.
    float camera[4][4];
    set_identity(camera);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            camera[r][c] = column_major[c * 4 + r];

    place_corners(camera);
    // In eye space the viewer looks down −z, so ascending depth puts the farthest particles first.
    sort_depth_keys(depth_keys, numparticles);
    draw();

    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}

void ParticlePathHandler::place_corners(const float camera[4][4])
{
    const float* right = camera[0];
    const float* up = camera[1];
    const float* depth_row = camera[2];
    float corner[4][3];
    for (int c = 0; c < 3; ++c) {
        // A square of side 2·size around the particle, spanned by the camera's right and up so it
        // faces the viewer.
        corner[0][c] = size * (-right[c] - up[c]);
        corner[1][c] = size * (right[c] - up[c]);
        corner[2][c] = size * (right[c] + up[c]);
        corner[3][c] = size * (-right[c] + up[c]);
    }

    Curve* x = static_cast<Curve*>(curves->lookup("x"));
    Curve* y = static_cast<Curve*>(curves->lookup("y"));
    Curve* z = static_cast<Curve*>(curves->lookup("z"));
    // With three line curves the direction is constant, so the side axes are worked out once
    // rather than per particle.
    bool straight = x->kind() == Curve::line && y->kind() == Curve::line && z->kind() == Curve::line;
    float s1[3], s2[3];
    const LineCurve* line[3] = { nullptr, nullptr, nullptr };
    if (straight) {
        line[0] = static_cast<LineCurve*>(x);
        line[1] = static_cast<LineCurve*>(y);
        line[2] = static_cast<LineCurve*>(z);
        const float d[3] = { line[0]->slope, line[1]->slope, line[2]->slope };
        side_axes(d, s1, s2);
    }

    for (int i = 0; i < numparticles; ++i) {
        const Particle& particle = particles[i];
        float p = particle.pos;
        // Not a number counts as off the path, too.
        if (!(p >= 0)) {
            // Depth 0 marks the particle for draw to skip.
            depth_keys[i].depth = 0;
            continue;
        }
        float point[3];
        if (straight) {
            for (int c = 0; c < 3; ++c)
                point[c] = line[c]->base + line[c]->slope * p;
        } else {
            point[0] = x->evaluate(p);
            point[1] = y->evaluate(p);
            point[2] = z->evaluate(p);
            // A forward difference over 0.0001 of the path parameter gives the direction;
            // side_axes normalises, so its length does not matter.
            float p2 = p + 0.0001f;
            const float d[3] = { x->evaluate(p2) - point[0], y->evaluate(p2) - point[1], z->evaluate(p2) - point[2] };
            side_axes(d, s1, s2);
        }
        float centre[3];
        for (int c = 0; c < 3; ++c)
            centre[c] = point[c] + particle.side_cos * s1[c] + particle.side_sin * s2[c];
        // Only the rotation part is used; the translation adds the same amount to every depth and
        // leaves the order unchanged.
        depth_keys[i] = { i, dot(centre, depth_row) };
        float* v = corner_vertices + 12 * i;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                v[3 * k + c] = centre[c] + corner[k][c];
    }
}

void ParticlePathHandler::draw()
{
    glVertexPointer(3, GL_FLOAT, 0, corner_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, corner_texcoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (numparticles > 0) {
        // The lock spans all 4·numparticles corners that glArrayElement may reach.
        if (compiled_arrays)
            lock_arrays(0, 4 * numparticles);
        // One element at a time, so that the current texture coordinate
        // (and any other array's current value) ends as the last corner's.
        glBegin(GL_QUADS);
        for (int i = 0; i < numparticles; ++i) {
            const DepthKey& key = depth_keys[i];
            if (key.depth == 0)
                continue;
            // key.index selects the particle's four corners, so sorting reorders drawing without
            // moving the corner tables.
            GLint first = key.index * 4;
            for (GLint k = 0; k < 4; ++k)
                glArrayElement(first + k);
        }
        glEnd();
        if (compiled_arrays)
            unlock_arrays();
    }
    // No array may keep pointing at these tables once the stream is gone.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
