#ifndef DEMO_OBJREADER_H
#define DEMO_OBJREADER_H

#include "Mesh.h"

// Reads the subset of Wavefront .obj text the player knows ('v', 'vn', 'vt',
// 'f' and "g presorted" lines) into a mesh. Any fault in the data throws
// FatalException "Error in .obj data".
class ObjReader {
public:
    static const int max_face_size = 4;

    // The file's 'vt' and 'vn' lists are kept by the caller: faces of a
    // model that is not presorted copy from them per corner.
    ObjReader(Mesh& mesh, Array<TexCoord>& file_texcoords, Array<Vec3>& file_normals);

    // parse, then check: a whole model. The text is split in place.
    void read(char* text);
    void parse(char* text);
    void parse_line(char* line);
    void parse_vertex(const char* text);
    void parse_normal(const char* text);
    void parse_texcoord(const char* text);
    void parse_face(const char* text);
    // Every index inside the vertices; texture coordinates and normals
    // either absent or one per vertex (presorted) or per corner.
    void check();

private:
    Mesh& mesh;
    Array<TexCoord>& file_texcoords;
    Array<Vec3>& file_normals;
};

#endif
