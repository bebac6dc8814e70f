#ifndef DEMO_MESH_H
#define DEMO_MESH_H

#include "Array.h"

struct Vec3 {
    float x, y, z;
};

struct TexCoord {
    float s, t;
};

// The arrays a model is drawn from. Presorted: normals and texture
// coordinates are per vertex and faces are drawn through indices.
// Otherwise they are per face corner, in the order of indices.
struct Mesh {
    Mesh() : presorted(false), face_size(0) {}

    Array<Vec3> vertices;
    Array<Vec3> normals;
    Array<TexCoord> texcoords;
    Array<int> indices;  // 0-based vertex of every face corner
    bool presorted;
    int face_size;       // corners per face; 0 until the first face
};

#endif
