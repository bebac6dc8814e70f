#ifndef DEMO_OBJHANDLER_H
#define DEMO_OBJHANDLER_H

#include "Object.h"

// The "objmodel" element: a mesh effect whose mesh is a .obj model read
// from the pack (attribute file, "zlib:" names included) at parse time.
class ObjHandler : public Object {
public:
    ObjHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~ObjHandler() override;

    // Reads a whole model text into the mesh; the text is split in place.
    void parse(char* text);

    // The 'vt' and 'vn' lines of a model that is not presorted; faces copy
    // from them per corner.
    Array<TexCoord> file_texcoords;
    Array<Vec3> file_normals;

private:
    void read_model(const char* name);
};

#endif
