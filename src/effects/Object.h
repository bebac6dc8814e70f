#ifndef DEMO_OBJECT_H
#define DEMO_OBJECT_H

#include "Event.h"
#include "GLHeaders.h"
#include "Mesh.h"

#ifndef APIENTRY
#define APIENTRY
#endif

class texture;

typedef void(APIENTRY* ActiveTextureProc)(GLenum unit);
typedef void(APIENTRY* MultiTexCoord2fvProc)(GLenum unit, const GLfloat* coordinates);
typedef void(APIENTRY* LockArraysProc)(GLint first, GLsizei count);
typedef void(APIENTRY* UnlockArraysProc)();
typedef void(APIENTRY* DrawRangeElementsProc)(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                              const GLvoid* indices);

// Base of the mesh effects: the curves and attributes they share, the mesh
// a subclass fills while reading its model, and drawing it from vertex
// arrays with up to two textures, blending, a stencil stamp and a halo.
// Every draw ends with no client array enabled and client unit 0 selected,
// so no array is left pointing into an object's memory.
class Object : public Event, public Mesh {
public:
    Object(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~Object() override;
    void start() override;
    void frame(float progress) override;
    void stop() override;
    virtual void render();
    virtual void draw(bool textured, bool lit);

    void setup(float progress);
    void set_arrays(bool textured, bool lit);
    void add_vertex(float x, float y, float z);
    // The per-corner positions and the halo are rebuilt from the vertices
    // at the next draw.
    void discard_cache();

    Array<float>* position_cache;
    texture* texture0;
    texture* texture1;
    int texgen0;  // 0 the model's coordinates, 1 object-linear, 2 sphere map
    int texgen1;
    float texstr0;
    bool multitexture;
    bool compiled_arrays;
    bool draw_range;
    bool rescale_normal;
    bool blend_add;
    GLenum combine_rgb;
    GLenum source0_rgb, operand0_rgb;
    GLenum source1_rgb, operand1_rgb;
    GLenum source2_rgb, operand2_rgb;
    GLenum second_src, second_dst;
    int stencil_mask;
    bool halo;
    float halo_length;
    Array<Vec3>* halo_vertices;
    bool invrot;
    ActiveTextureProc active_texture;
    ActiveTextureProc client_active_texture;
    MultiTexCoord2fvProc multi_tex_coord;
    LockArraysProc lock_arrays;
    UnlockArraysProc unlock_arrays;
    DrawRangeElementsProc draw_range_elements;

private:
    void read_shared_attributes(const char* element, ParamMap* attributes);
    void load_textures(const char* element, ParamMap* attributes);
    void probe_extensions();
    void read_mode(const char* element, ParamMap* attributes);
    void release_textures();

    GLenum primitive() const;
    void build_position_cache();
    void set_combined_units();
    void draw_mesh(GLenum mode);
    void draw_elements(GLenum mode);
    void draw_two_passes(GLenum mode);
    const char* halo_problem() const;
    void draw_halo(GLenum mode, bool& locked);
    void release_arrays();
};

#endif
