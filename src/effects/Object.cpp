/*
 * Implements the base mesh effect. Construction reads the shared attributes, loads up to two
 * textures, probes GL extensions and reads the combine mode, and any later throw releases the
 * textures already loaded. Each frame pushes the modelview matrix, sets state, colour and the
 * curve-driven transform, then renders. Presorted meshes draw indexed from shared vertices; other
 * meshes draw from a per-corner position cache built on first draw. Two textures go through one
 * combined multitexture pass or two depth-equal passes, and an optional halo follows.
 */
#include "Object.h"

#include "Exception.h"
#include "GLExtensions.h"
#include "ParamMap.h"
#include "Texture.h"

#include <cstring>
#include <initializer_list>

// Multitexture, texture-combine and normal-rescaling names; the Windows
// headers stop at GL 1.1.
#ifndef GL_TEXTURE0_ARB
#define GL_TEXTURE0_ARB 0x84C0
#define GL_TEXTURE1_ARB 0x84C1
#endif
#ifndef GL_COMBINE_ARB
#define GL_COMBINE_ARB 0x8570
#define GL_COMBINE_RGB_ARB 0x8571
#define GL_COMBINE_ALPHA_ARB 0x8572
#define GL_INTERPOLATE_ARB 0x8575
#define GL_PRIMARY_COLOR_ARB 0x8577
#define GL_PREVIOUS_ARB 0x8578
#define GL_SOURCE0_RGB_ARB 0x8580
#define GL_SOURCE1_RGB_ARB 0x8581
#define GL_SOURCE2_RGB_ARB 0x8582
#define GL_OPERAND0_RGB_ARB 0x8590
#define GL_OPERAND1_RGB_ARB 0x8591
#define GL_OPERAND2_RGB_ARB 0x8592
#endif
#ifndef GL_RESCALE_NORMAL_EXT
#define GL_RESCALE_NORMAL_EXT 0x803A
#endif

namespace {

// Colon-separated curves handed to Event; setup and transform read the transform and colour curves
// by name each frame, and the user curves are not read here.
const char* const curve_names = "xrot:yrot:zrot:xpos:ypos:zpos:scale:red:green:blue:alpha:user1:user2:user3:user4";

// An attribute name and the coordinate source it selects, using the codes that set_texgen
// understands.
struct TextureAttribute {
    const char* name;
    int texgen;
};

// Unit 0 also takes unnumbered aliases, so "texture" and "texture0" given together count as two
// and fail the one-per-unit check.
const TextureAttribute unit0_attributes[] = {
    { "texture", 0 }, { "texture0", 0 }, { "envmap", 2 }, { "envmap0", 2 }, { "linmap", 1 }, { "linmap0", 1 },
};

const TextureAttribute unit1_attributes[] = {
    { "texture1", 0 },
    { "envmap1", 2 },
    { "linmap1", 1 },
};

// The number of a unit's names that the element gives; load_textures allows at most one per unit.
template <std::size_t N>
int count_present(ParamMap* attributes, const TextureAttribute (&names)[N])
{
    int present = 0;
    for (const TextureAttribute& a : names)
        present += attributes->has(a.name) ? 1 : 0;
    return present;
}

// The one given picture of a unit and its coordinate source; null when none.
template <std::size_t N>
texture* load_unit(ParamMap* attributes, const TextureAttribute (&names)[N], int& texgen)
{
    // The first present name in table order wins; the prior count check leaves only one.
    for (const TextureAttribute& a : names) {
        if (!attributes->has(a.name))
            continue;
        // texgen changes only when a picture is named; otherwise it keeps the constructor's 0.
        texgen = a.texgen;
        return get_texture(attributes->get_string(a.name));
    }
    return nullptr;
}

// Casts the address get_proc returns for the name to the function-pointer type T.
template <typename T>
T proc(const char* name)
{
    return reinterpret_cast<T>(get_proc(name));
}

// A unit's texture-coordinate generation: none (the model's coordinates),
// object-linear or sphere map.
void set_texgen(int texgen)
{
    if (texgen == 0) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        return;
    }
    // Any nonzero code other than 2 gives object-linear, so 1 yields GL_OBJECT_LINEAR.
    GLint mode = texgen == 2 ? GL_SPHERE_MAP : GL_OBJECT_LINEAR;
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

} // namespace

// The defaults make unit 1 interpolate: the previous unit's result weighted by the primary
// colour's alpha, and unit 1's picture by one minus that alpha. The second pass of the two-pass
// path uses ordinary alpha blending, and read_mode may switch both to adding.
Object::Object(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, curve_names), position_cache(nullptr), texture0(nullptr),
      texture1(nullptr), texgen0(0), texgen1(0), texstr0(1), multitexture(false), compiled_arrays(false),
      draw_range(false), rescale_normal(false), blend_add(false), combine_rgb(GL_INTERPOLATE_ARB),
      source0_rgb(GL_PREVIOUS_ARB), operand0_rgb(GL_SRC_COLOR), source1_rgb(GL_TEXTURE),
      operand1_rgb(GL_SRC_COLOR), source2_rgb(GL_PRIMARY_COLOR_ARB), operand2_rgb(GL_SRC_ALPHA),
      second_src(GL_SRC_ALPHA), second_dst(GL_ONE_MINUS_SRC_ALPHA), stencil_mask(0), halo(false),
      halo_length(0), halo_vertices(nullptr), invrot(false), active_texture(nullptr),
      client_active_texture(nullptr), multi_tex_coord(nullptr), lock_arrays(nullptr), unlock_arrays(nullptr),
      draw_range_elements(nullptr)
{
    // No textures are held yet, so a throw here needs no release.
    read_shared_attributes(element, attributes);
    try {
        load_textures(element, attributes);
        probe_extensions();
        read_mode(element, attributes);
    } catch (...) {
        release_textures();
        throw;
    }
}

Object::~Object()
{
    release_textures();
    discard_cache();
}

void Object::read_shared_attributes(const char* element, ParamMap* attributes)
{
    // A mask of 0 means draw stamps no stencil bits.
    stencil_mask = attributes->has("stencilmask") ? attributes->get_int("stencilmask") : 0;
    if (attributes->has("halo") && attributes->get_bool("halo")) {
        halo = true;
        halo_length = attributes->get_float("halolength");
        // A halo always takes the mask, because draw stamps these bits and draw_halo draws only
        // where they are clear.
        stencil_mask = attributes->get_int("stencilmask");
    }
    invrot = attributes->has("invrot") && attributes->get_bool("invrot");
    // "blend" keeps ordinary alpha blending and "add" makes setup blend additively; any other
    // value is fatal.
    if (attributes->has("blend")) {
        const char* blend = attributes->get_string("blend");
        if (std::strcmp(blend, "add") == 0)
            blend_add = true;
        else if (std::strcmp(blend, "blend") != 0)
            throw new FatalException(element, "blend= must be `blend' or `add'!");
    }
    // texstr0, 1 by default, is the colour alpha in the combined pass, and the second of two
    // passes uses 1 - texstr0.
    if (attributes->has("texstr0"))
        texstr0 = attributes->get_float("texstr0");
}

void Object::load_textures(const char* element, ParamMap* attributes)
{
    // Both checks run before any load, so a conflicting element loads no texture.
    if (count_present(attributes, unit0_attributes) > 1)
        throw new FatalException("Must have only one of texture/texture0, envmap/envmap0 and linmap/linmap0!");
    if (count_present(attributes, unit1_attributes) > 1)
        throw new FatalException("Must have only one of texture1, envmap1 and linmap1!");
    texture0 = load_unit(attributes, unit0_attributes, texgen0);
    texture1 = load_unit(attributes, unit1_attributes, texgen1);
    // Both units are loaded by this point; the constructor's catch releases them.
    if (texture1 && !texture0)
        throw new FatalException(element, "texture1/envmap1/linmap1 specified, but not texture0/envmap0/linmap0!");
}

void Object::probe_extensions()
{
    // Both extensions are needed because set_combined_units uses the combine environment on both
    // units.
    multitexture = has_extension("GL_ARB_multitexture") && has_extension("GL_ARB_texture_env_combine");
    if (multitexture) {
        active_texture = proc<ActiveTextureProc>("glActiveTextureARB");
        client_active_texture = proc<ActiveTextureProc>("glClientActiveTextureARB");
        multi_tex_coord = proc<MultiTexCoord2fvProc>("glMultiTexCoord2fvARB");
    }
    compiled_arrays = has_extension("GL_EXT_compiled_vertex_array");
    if (compiled_arrays) {
        lock_arrays = proc<LockArraysProc>("glLockArraysEXT");
        unlock_arrays = proc<UnlockArraysProc>("glUnlockArraysEXT");
    }
    draw_range = has_extension("GL_EXT_draw_range_elements");
    if (draw_range)
        draw_range_elements = proc<DrawRangeElementsProc>("glDrawRangeElementsEXT");
    // Chooses between rescaling and full normalizing in setup.
    rescale_normal = has_extension("GL_EXT_rescale_normal");
}

// Without mode= the interpolate defaults stay. With "add", unit 1 adds its picture and the second
// pass blends ONE,ONE, so both texture paths add.
void Object::read_mode(const char* element, ParamMap* attributes)
{
    if (!attributes->has("mode"))
        return;
    const char* mode = attributes->get_string("mode");
    if (std::strcmp(mode, "add") == 0) {
        combine_rgb = GL_ADD;
        second_src = GL_ONE;
        second_dst = GL_ONE;
    } else if (std::strcmp(mode, "interpolate") != 0) {
        throw new FatalException(element, "mode= must be `interpolate' or `add'!");
    }
}

void Object::release_textures()
{
    release_texture(texture0);
    release_texture(texture1);
    // Cleared so no field keeps naming a released picture.
    texture0 = texture1 = nullptr;
}

// The position cache and halo are not updated here; call discard_cache after changing the vertices
// of an object that has been drawn.
void Object::add_vertex(float x, float y, float z)
{
    vertices.push(Vec3{ x, y, z });
}

void Object::discard_cache()
{
    // Nulling both pointers makes the next draw rebuild them.
    delete position_cache;
    position_cache = nullptr;
    delete halo_vertices;
    halo_vertices = nullptr;
}

void Object::start()
{
    glShadeModel(GL_SMOOTH);
    // Colour material lets the colour that setup gives each frame act as the ambient and diffuse
    // material on both faces.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void Object::stop() {}

void Object::frame(float progress)
{
    glMatrixMode(GL_MODELVIEW);
    // The push and pop keep this object's transform from reaching later effects.
    glPushMatrix();
    setup(progress);
    render();
    glPopMatrix();
}

void Object::setup(float progress)
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // transform scales uniformly, which changes normal lengths; rescaling corrects that more
    // cheaply where the extension exists, and normalizing is the general fallback.
    glEnable(rescale_normal ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE);
    glBlendFunc(GL_SRC_ALPHA, blend_add ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);

    // The colour curves feed both the current colour and the material.
    GLfloat colour[4] = { value("red", progress), value("green", progress), value("blue", progress),
                          value("alpha", progress) };
    glColor4fv(colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    transform(progress);
}

void Object::transform(float progress)
{
    glTranslatef(value("xpos", progress), value("ypos", progress), value("zpos", progress));
    float xrot = value("xrot", progress);
    float yrot = value("yrot", progress);
    float zrot = value("zrot", progress);
    // The call issued last acts on the vertices first. Normally a vertex is turned about z, then
    // y, then x; invrot turns it about x first.
    if (invrot) {
        glRotatef(zrot, 0, 0, 1);
        glRotatef(yrot, 0, 1, 0);
        glRotatef(xrot, 1, 0, 0);
    } else {
        glRotatef(xrot, 1, 0, 0);
        glRotatef(yrot, 0, 1, 0);
        glRotatef(zrot, 0, 0, 1);
    }
    // The scale is issued last, so it acts on the model before rotation and translation.
    float scale = value("scale", progress);
    glScalef(scale, scale, scale);
}

void Object::render()
{
    // Texturing needs model coordinates and a unit-0 picture; lighting needs normals.
    draw(texcoords.count != 0 && texture0 != nullptr, normals.count != 0);
}

GLenum Object::primitive() const
{
    // face_size is corners per face; any other value, 0 included, falls to a triangle strip.
    switch (face_size) {
    case 1:
        return GL_POINTS;
    case 2:
        return GL_LINES;
    case 3:
        return GL_TRIANGLES;
    case 4:
        return GL_QUADS;
    default:
        return GL_TRIANGLE_STRIP;
    }
}

// Expands the mesh to one xyz triple per index so glDrawArrays can pair positions with per-corner
// coordinates and normals; indices {0,2,1} give 9 floats. On a throw the partial cache is freed
// and position_cache stays null, so the next draw tries again.
void Object::build_position_cache()
{
    Array<float>* cache = new Array<float>;
    try {
        for (uint32_t i = 0; i < indices.count; ++i) {
            const Vec3& v = vertices[static_cast<uint32_t>(indices[i])];
            cache->push(v.x);
            cache->push(v.y);
            cache->push(v.z);
        }
    } catch (...) {
        delete cache;
        throw;
    }
    position_cache = cache;
}

void Object::draw(bool textured, bool lit)
{
    if (stencil_mask != 0) {
        glEnable(GL_STENCIL_TEST);
        // Writes the mask bits wherever a fragment passes the depth test, for example value 4
        // under mask 4, so draw_halo can later avoid those pixels.
        glStencilFunc(GL_ALWAYS, stencil_mask, static_cast<GLuint>(stencil_mask));
        glStencilMask(static_cast<GLuint>(stencil_mask));
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    // load_textures guarantees that texture1 implies texture0, so combining needs only texture1.
    bool combined = multitexture && textured && texture1;
    if (combined) {
        set_combined_units();
    } else if (textured && texture0) {
        glEnable(GL_TEXTURE_2D);
        texture0->bind();
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Applies to the active unit, which set_combined_units leaves at unit 0.
    if (textured)
        set_texgen(texgen0);
    if (lit)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);

    GLenum mode = primitive();
    // Only per-corner drawing needs the cache; it stays until discard_cache.
    if (!presorted && !position_cache)
        build_position_cache();
    set_arrays(textured, lit);
    // Presorted meshes index their vertices, others draw one cache entry per corner, so the lock
    // covers whichever array is read.
    GLsizei elements = static_cast<GLsizei>(presorted ? vertices.count : indices.count);
    bool locked = compiled_arrays && elements > 0;
    if (locked)
        lock_arrays(0, elements);

    // Two passes only when a second picture exists but multitexture does not.
    if (!textured || !texture1 || multitexture)
        draw_mesh(mode);
    else
        draw_two_passes(mode);

    if (combined) {
        // Both units lose texturing and texgen so the next draw starts plain.
        for (GLenum unit : { GL_TEXTURE0_ARB, GL_TEXTURE1_ARB }) {
            active_texture(unit);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
        // Unit 1, still active, holds its picture, which the texture cache
        // shares with every element that names it: back to repeating.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        active_texture(GL_TEXTURE0_ARB);
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);

    if (halo) {
        const char* problem = halo_problem();
        // The matrix, lock and arrays are undone before throwing, leaving state as after a normal
        // draw.
        if (problem) {
            glPopMatrix();
            if (locked)
                unlock_arrays();
            release_arrays();
            throw new FatalException(problem);
        }
        // locked is passed by reference so the unlock that draw_halo performs is not repeated
        // below.
        draw_halo(mode, locked);
    }
    glPopMatrix();
    if (locked)
        unlock_arrays();
    release_arrays();
}

// Unit 0 modulates its picture with the colour; unit 1 joins its picture
// by the mode's combine settings, weighted by the colour's alpha.
void Object::set_combined_units()
{
    active_texture(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
    texture0->bind();

    active_texture(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, static_cast<GLint>(combine_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, static_cast<GLint>(source0_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, static_cast<GLint>(source1_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, static_cast<GLint>(source2_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, static_cast<GLint>(operand0_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, static_cast<GLint>(operand1_rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, static_cast<GLint>(operand2_rgb));
    texture1->bind();
    // Clamped so unit 1's picture does not repeat across the model.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    set_texgen(texgen1);

    active_texture(GL_TEXTURE0_ARB);
    glDisable(GL_BLEND);
    // Combining mixes both pictures in one pass, so blending is off. With texstr0 0.75 the result
    // is 75% of the first picture's result and 25% of the second picture.
    glColor4f(1, 1, 1, texstr0);
}

void Object::set_arrays(bool textured, bool lit)
{
    // Presorted meshes read shared vertices; others read the cache, which draw builds before this
    // call.
    const float* positions = presorted ? &vertices.data[0].x : position_cache->data;
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glEnableClientState(GL_VERTEX_ARRAY);

    bool unit1_fed = false;
    if (textured && multitexture && texture1) {
        client_active_texture(GL_TEXTURE1_ARB);
        // Unit 1 is fed model coordinates only for texgen 0; other codes generate them.
        unit1_fed = texgen1 == 0;
        if (unit1_fed) {
            glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        client_active_texture(GL_TEXTURE0_ARB);
    }
    // Unit 1's coordinate array is switched off whenever it is not fed above.
    if (multitexture && !unit1_fed) {
        client_active_texture(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        client_active_texture(GL_TEXTURE0_ARB);
    }
    if (textured && texture0 && texgen0 == 0) {
        glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    if (lit) {
        glNormalPointer(GL_FLOAT, 0, normals.data);
        glEnableClientState(GL_NORMAL_ARRAY);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
}

void Object::draw_mesh(GLenum mode)
{
    // An empty index list draws nothing in either path.
    if (indices.count == 0)
        return;
    if (presorted)
        draw_elements(mode);
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(indices.count));
}

void Object::draw_elements(GLenum mode)
{
    GLsizei corners = static_cast<GLsizei>(indices.count);
    // Indices lie in 0 .. vertices.count - 1, as ObjReader::check requires, which makes that the
    // range bound.
    if (draw_range)
        draw_range_elements(mode, 0, vertices.count - 1, corners, GL_UNSIGNED_INT, indices.data);
    else
        glDrawElements(mode, corners, GL_UNSIGNED_INT, indices.data);
}

// Without texture combining: the first picture opaque, then the second
// blended over it on exactly the same depths.
void Object::draw_two_passes(GLenum mode)
{
    glDisable(GL_BLEND);
    // After the closing disable of an earlier draw this white would not
    // reach the material.
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    // The first pass writes depth; the second uses GL_EQUAL without writing, so only the first
    // pass's fragments take the second picture.
    glDepthFunc(GL_LESS);
    for (int pass = 0; pass < 2; ++pass) {
        texture* picture = pass == 0 ? texture0 : texture1;
        int texgen = pass == 0 ? texgen0 : texgen1;
        picture->bind();
        set_texgen(texgen);
        // Model coordinates only for texgen 0; the array stays enabled until release_arrays.
        if (texgen == 0) {
            glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (pass == 1) {
            glBlendFunc(second_src, second_dst);
            glEnable(GL_BLEND);
            glEnable(GL_COLOR_MATERIAL);
            glDisable(GL_LIGHTING);
            // The second picture's weight is the complement of texstr0.
            glColor4f(1, 1, 1, 1 - texstr0);
            glDepthMask(GL_FALSE);
            glDepthFunc(GL_EQUAL);
        }
        draw_mesh(mode);
    }
    // Restores the depth defaults and lighting that the second pass changed.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// A halo is pushed out along per-vertex normals: without them it would
// read normals that were never set.
const char* Object::halo_problem() const
{
    if (!presorted)
        return "Halo needs presorted objects!";
    // Every vertex needs a normal, because draw_halo reads one per vertex.
    if (normals.count < vertices.count)
        return "Halo needs objects with normals!";
    return nullptr;
}

// The mesh pushed out along its normals, opaque black, only where the
// stencil does not hold this object's bits: a rim around the silhouette.
void Object::draw_halo(GLenum mode, bool& locked)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    // Draws only where this object's bits are clear, and KEEP leaves the stencil unchanged by the
    // halo.
    glStencilFunc(GL_EQUAL, 0, static_cast<GLuint>(stencil_mask));
    glStencilMask(static_cast<GLuint>(stencil_mask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColor4f(0, 0, 0, 1);

    // Built once. With v (1,0,0), n (1,0,0) and halo_length 0.1 the entry is (1.1,0,0).
    if (!halo_vertices) {
        Array<Vec3>* inflated = new Array<Vec3>;
        try {
            for (uint32_t i = 0; i < vertices.count; ++i) {
                const Vec3& v = vertices[i];
                const Vec3& n = normals[i];
                inflated->push(Vec3{ v.x + halo_length * n.x, v.y + halo_length * n.y, v.z + halo_length * n.z });
            }
        } catch (...) {
            delete inflated;
            throw;
        }
        halo_vertices = inflated;
    }
    // The lock covered the object's own vertices, so it ends before the vertex pointer moves, and
    // clearing locked keeps draw from unlocking twice.
    if (locked) {
        unlock_arrays();
        locked = false;
    }
    glVertexPointer(3, GL_FLOAT, 0, halo_vertices->data);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (multitexture) {
        client_active_texture(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        client_active_texture(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // Indexed drawing, because halo_problem admits only presorted meshes.
    if (indices.count != 0)
        draw_elements(mode);
    glDisable(GL_STENCIL_TEST);
    // Restores full stencil writing after the halo's mask.
    glStencilMask(~0u);
}

void Object::release_arrays()
{
    // Disables every client array and leaves client unit 0 selected.
    if (multitexture) {
        client_active_texture(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        client_active_texture(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
