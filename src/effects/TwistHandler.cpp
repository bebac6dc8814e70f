/*
 * Wobbles a loaded triangle model each frame by scaling every vertex with sines of its angles
 * about the axes, then rebuilds the normals from the moved faces and can draw a textured spike
 * along each normal. The constructor keeps the loaded positions as the rest shape and precomputes
 * the angles. It also links vertices of equal position and normal into weld rings, so copies of
 * one corner end with the same normal. frame runs deform, rebuild_normals and the object's own
 * drawing in that order, then the spikes, which read the fresh normals.
 */
#include "TwistHandler.h"

#include "Exception.h"
#include "GLHeaders.h"
#include "ParamMap.h"
#include "Texture.h"
#include "WeldRings.h"

#include <cmath>

namespace {

// An array of exactly count elements, their values left to the caller.
template <typename T>
void make_size(Array<T>& array, uint64_t count)
{
    // Checked while still 64 bits wide, so counts such as vertices times 12 cannot wrap before
    // narrowing to uint32_t.
    if (count > Array<T>::max_capacity)
        throw new FatalException("Out of memory!");
    if (count > 0)
        array.at(static_cast<uint32_t>(count - 1));
}

// Per spike corner in place_spikes' order: both base corners get t = 1 and both tip corners t = 0.
const float spike_corner_texcoords[8] = { 0, 1, 1, 1, 1, 0, 0, 0 };

} // namespace

TwistHandler::TwistHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : ObjHandler(demo, title, element, attributes), normalspike(false), spike_texture(nullptr)
{
    float wave = attributes->get_float("wave");
    // rebuild_normals needs one normal per vertex and reads the indices in threes.
    if (!presorted)
        throw new FatalException(element, "Needs optimized .obj files!");
    if (normals.count != vertices.count)
        throw new FatalException(element, "Needs .obj files with normals!");
    if (face_size != 3)
        throw new FatalException(element, "Needs triangulated .obj files!");

    // deform always starts from this copy, so the wobble never builds up from frame to frame.
    rest_vertices = vertices;
    uint32_t count = vertices.count;
    make_size(angles, count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& v = vertices[i];
        // Each component is wave times the vertex's angle in one coordinate plane, which lies in
        // [−π, π] before scaling.
        angles[i] = Vec3{ wave * std::atan2(v.z, v.y), wave * std::atan2(v.x, v.z), wave * std::atan2(v.y, v.x) };
    }
    // read_spikes cleans up after its own failures; the try below covers the welding, since a
    // throwing constructor runs no destructor.
    read_spikes(attributes);
    try {
        make_size(weld_next, count);
        build_weld_rings(vertices.data, normals.data, count, weld_next.data);
    } catch (...) {
        release_texture(spike_texture);
        throw;
    }
}

TwistHandler::~TwistHandler()
{
    release_texture(spike_texture);
    spike_texture = nullptr;
}

void TwistHandler::read_spikes(ParamMap* attributes)
{
    if (!attributes->has("normalspike") || !attributes->get_bool("normalspike"))
        return;
    normalspike = true;
    spike_texture = get_texture(attributes->get_string("normalspiketexture"));
    try {
        uint64_t count = vertices.count;
        // Twelve floats (four corners of x, y, z) and eight texture floats per vertex; the count
        // is 64 bits so the products cannot overflow.
        make_size(spike_vertices, count * 12);
        make_size(spike_texcoords, count * 8);
    } catch (...) {
        release_texture(spike_texture);
        spike_texture = nullptr;
        throw;
    }
    for (uint32_t i = 0; i < spike_texcoords.count; ++i)
        spike_texcoords[i] = spike_corner_texcoords[i % 8];
}

void TwistHandler::start()
{
    Object::start();
}

void TwistHandler::stop()
{
    Object::stop();
}

void TwistHandler::frame(float progress)
{
    float phase = value("user1", progress);
    float amplitude = value("user2", progress);
    discard_cache();
    deform(phase, amplitude);
    // Normals are rebuilt after the move and before drawing, so lighting and spikes follow the
    // deformed surface.
    rebuild_normals();
    Object::frame(progress);

    float length = value("user3", progress);
    if (normalspike && length != 0)  // NaN counts as not 0
        draw_spikes(progress, length, value("user4", progress));
}

// Each coordinate is scaled by the factors of the two other axes.
void TwistHandler::deform(float phase, float amplitude)
{
    for (uint32_t i = 0; i < vertices.count; ++i) {
        const Vec3& rest = rest_vertices[i];
        const Vec3& angle = angles[i];
        // With amplitude 0 every factor is 1 and the rest shape is drawn; with amplitude 0.5 and
        // two sines at 1, a coordinate is scaled by 1.5 · 1.5 = 2.25.
        float sx = 1 + amplitude * std::sin(phase + angle.x);
        float sy = 1 + amplitude * std::sin(phase - angle.y);
        float sz = 1 + amplitude * std::sin(angle.z - phase);
        vertices[i] = Vec3{ sy * rest.x * sz, sz * rest.y * sx, sx * rest.z * sy };
    }
}

// Face normals are summed unnormalised, so larger faces weigh more, into
// every member of each corner's weld ring. A zero sum (an unused vertex, a
// collapsed face) stays zero rather than becoming NaN.
void TwistHandler::rebuild_normals()
{
    for (uint32_t i = 0; i < normals.count; ++i)
        normals[i] = Vec3{ 0, 0, 0 };
    const int* corner = indices.data;
    // Complete triangles only; a trailing partial triple is ignored.
    for (uint32_t f = 0; f + 3 <= indices.count; f += 3, corner += 3) {
        const Vec3& p0 = vertices[static_cast<uint32_t>(corner[0])];
        const Vec3& p1 = vertices[static_cast<uint32_t>(corner[1])];
        const Vec3& p2 = vertices[static_cast<uint32_t>(corner[2])];
        Vec3 a{ p1.x - p0.x, p1.y - p0.y, p1.z - p0.z };
        Vec3 b{ p2.x - p0.x, p2.y - p0.y, p2.z - p0.z };
        // a × b points along the winding p0, p1, p2, and its length is twice the triangle's area.
        Vec3 n{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
        for (int c = 0; c < 3; ++c) {
            int member = corner[c];
            // Every ring contains its own starting vertex, so the walk ends back at the corner
            // after adding the face normal to each welded copy.
            do {
                Vec3& sum = normals[static_cast<uint32_t>(member)];
                sum.x += n.x;
                sum.y += n.y;
                sum.z += n.z;
                member = weld_next[static_cast<uint32_t>(member)];
            } while (member != corner[c]);
        }
    }
    for (uint32_t i = 0; i < normals.count; ++i) {
        Vec3& n = normals[i];
        // In double, so that no float square underflows or overflows.
        double squared = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
        if (squared == 0)
            continue;
        float scale = static_cast<float>(1 / std::sqrt(squared));
        n.x *= scale;
        n.y *= scale;
        n.z *= scale;
    }
}

// The spike of every vertex in window coordinates (0 to 1 across the
// viewport, depth 0 to 1): a triangle with its base across the vertex and
// its apex at the projected tip, as a quad whose last corners coincide.
// Where a projection fails (a point in the eye's plane) the spike is one
// point and draws nothing.
void TwistHandler::place_spikes(float length, float width)
{
    GLdouble model[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // A unit viewport makes gluProject return x and y from 0 to 1 across the view.
    const GLint viewport[4] = { 0, 0, 1, 1 };
    float* corner = spike_vertices.data;
    for (uint32_t i = 0; i < vertices.count; ++i, corner += 12) {
        const Vec3& v = vertices[i];
        const Vec3& n = normals[i];
        GLdouble a[3], b[3];
        bool placed = gluProject(v.x, v.y, v.z, model, projection, viewport, &a[0], &a[1], &a[2]) == GL_TRUE
                      && gluProject(v.x + length * n.x, v.y + length * n.y, v.z + length * n.z, model, projection,
                                    viewport, &b[0], &b[1], &b[2])
                             == GL_TRUE;
        if (!placed) {
            for (int k = 0; k < 12; ++k)
                corner[k] = 0;
            continue;
        }
        // (−dy, dx) is square to the spike on screen, so the base half-width is width times the
        // projected length: a tip 0.1 to the right with width 0.5 spans the base from y − 0.05 to
        // y + 0.05.
        double dx = b[0] - a[0], dy = b[1] - a[1];
        const double quad[12] = {
            a[0] - width * dy, a[1] + width * dx, a[2],
            a[0] + width * dy, a[1] - width * dx, a[2],
            b[0], b[1], b[2],
            b[0], b[1], b[2],
        };
        for (int k = 0; k < 12; ++k)
            corner[k] = static_cast<float>(quad[k]);
    }
}

void TwistHandler::draw_spikes(float progress, float length, float width)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // place_spikes reads the modelview after this transform, so the spikes land on the model as it
    // is drawn.
    transform(progress);
    place_spikes(length, width);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With near 0 and far −1, a window depth z from gluProject maps to clip depth 2z − 1, so each
    // spike keeps its depth and the model still hides spikes behind it.
    glOrtho(0, 1, 0, 1, 0, -1);
    glMatrixMode(GL_MODELVIEW);

    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    spike_texture->bind();
    // Clamping keeps the tip and base edges from sampling texels from the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);

    GLsizei corners = static_cast<GLsizei>(vertices.count * 4);
    glVertexPointer(3, GL_FLOAT, 0, spike_vertices.data);
    glTexCoordPointer(2, GL_FLOAT, 0, spike_texcoords.data);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // Locking is skipped for a model without vertices.
    bool locked = compiled_arrays && corners > 0;
    if (locked)
        lock_arrays(0, corners);
    glDrawArrays(GL_QUADS, 0, corners);
    if (locked)
        unlock_arrays();
    // No array is left pointing into this object's memory.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glPopMatrix();
}
