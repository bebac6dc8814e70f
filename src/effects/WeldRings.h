#ifndef DEMO_WELDRINGS_H
#define DEMO_WELDRINGS_H

#include "Mesh.h"

#include <cstdint>

// Weld rings join the vertices a model repeats with the same position and
// normal: next[i] is the following member of vertex i's circular list.
// Vertex i joins the ring of the first earlier vertex j whose position and
// normal both differ from its own by less than weld_threshold in every
// component, and is put just before j in that ring.
const float weld_threshold = 0.0001f;

// The rule as stated: every vertex against all earlier ones. Quadratic;
// kept as the reference the fast build must match.
void build_weld_rings_by_pairs(const Vec3* positions, const Vec3* normals, uint32_t count, int* next);

// The same rings in about linear time: only vertices in neighbouring grid
// cells are compared.
void build_weld_rings(const Vec3* positions, const Vec3* normals, uint32_t count, int* next);

#endif
