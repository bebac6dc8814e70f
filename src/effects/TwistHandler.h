#ifndef DEMO_TWISTHANDLER_H
#define DEMO_TWISTHANDLER_H

#include "ObjHandler.h"

class texture;

// The "twist" element: a presorted triangle model whose vertices wobble by
// an angle-dependent scaling every frame (user1 phase, user2 amplitude),
// with normals rebuilt from the moved faces, and optionally a textured
// spike along every normal (user3 length, user4 half-width factor).
class TwistHandler : public ObjHandler {
public:
    TwistHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~TwistHandler() override;
    void start() override;
    void frame(float progress) override;
    void stop() override;

    Array<Vec3> rest_vertices;
    Array<Vec3> angles;   // wave times the angle about the X, Y and Z axes
    Array<int> weld_next; // next vertex of the same position and normal
    bool normalspike;
    Array<float> spike_vertices;   // four corners (x, y, z) per vertex, window coordinates
    Array<float> spike_texcoords;  // four corners (s, t) per vertex
    texture* spike_texture;

private:
    void read_spikes(ParamMap* attributes);
    void deform(float phase, float amplitude);
    void rebuild_normals();
    void place_spikes(float length, float width);
    void draw_spikes(float progress, float length, float width);
};

#endif
