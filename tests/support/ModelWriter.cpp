/*
 * Builds triangle models and writes them as .obj text in which one index names a vertex's
 * position, normal and texture coordinate together.
 */
#include "ModelWriter.h"

#include <cmath>
#include <sstream>

std::string presorted_obj(const ModelData& model)
{
    std::ostringstream text;
    // Nine significant digits are enough for a float to read back exactly.
    text.precision(9);
    text << "g presorted\n";
    for (const Vec3& v : model.positions)
        text << "v " << v.x << " " << v.y << " " << v.z << "\n";
    for (const TexCoord& t : model.texcoords)
        text << "vt " << t.s << " " << t.t << "\n";
    for (const Vec3& n : model.normals)
        text << "vn " << n.x << " " << n.y << " " << n.z << "\n";
    // Corners left over past the last whole triangle are dropped.
    for (size_t i = 0; i + 2 < model.corners.size(); i += 3) {
        text << "f";
        for (size_t c = i; c < i + 3; ++c) {
            // OBJ indices are 1-based; e.g. corner 0 becomes "1/1/1", or "1//1" without texture
            // coordinates.
            int v = model.corners[c] + 1;
            text << " " << v << "/" << (model.texcoords.empty() ? "" : std::to_string(v)) << "/" << v;
        }
        text << "\n";
    }
    return text.str();
}

ModelData sphere_model(int rings, int segments)
{
    const double pi = 3.14159265358979323846;
    ModelData model;
    // Makes (rings + 1) x (segments + 1) vertices, theta running from the +y pole to the -y pole.
    // The column j = segments repeats j = 0 with s = 1.
    for (int i = 0; i <= rings; ++i) {
        double theta = pi * i / rings;
        for (int j = 0; j <= segments; ++j) {
            double phi = 2 * pi * j / segments;
            Vec3 v{ float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                    float(-std::sin(theta) * std::sin(phi)) };
            model.positions.push_back(v);
            model.normals.push_back(v);
            model.texcoords.push_back(TexCoord{ float(j) / segments, float(i) / rings });
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            // a and a + 1 lie on ring i, and b and b + 1 directly below them on ring i + 1; two
            // triangles per quad. E.g. segments 4: a = 0 gives b = 5, corners 0, 5, 6 and 0, 6, 1.
            int a = i * (segments + 1) + j, b = a + segments + 1;
            for (int corner : { a, b, b + 1, a, b + 1, a + 1 })
                model.corners.push_back(corner);
        }
    }
    return model;
}
