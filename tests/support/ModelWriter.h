#ifndef TEST_MODELWRITER_H
#define TEST_MODELWRITER_H

#include "Mesh.h"

#include <string>
#include <vector>

// A triangle model with one normal (and optionally one texture coordinate)
// per vertex, as a presorted .obj text holds it.
struct ModelData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<TexCoord> texcoords;  // empty or one per vertex
    std::vector<int> corners;         // 0-based, three per triangle
};

// The model as presorted .obj text ("g presorted", v, vt, vn, f lines).
std::string presorted_obj(const ModelData& model);

// A sphere of radius 1 from latitude rings and longitude segments, faces
// turned outwards. The poles and the seam repeat vertices with the same
// position and normal but other texture coordinates, as exported models do.
ModelData sphere_model(int rings, int segments);

#endif
