// The .obj model reader on the text of one model, ended where the model
// handler ends it: at the entry's end, or at its first NUL byte.
#include "Exception.h"
#include "Mesh.h"
#include "ObjReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Mesh mesh;
        Array<TexCoord> file_texcoords;
        Array<Vec3> file_normals;
        ObjReader(mesh, file_texcoords, file_normals).read(&text[0]);
        // What drawing reads: every index names a vertex.
        volatile float sum = 0;
        for (uint32_t i = 0; i < mesh.indices.count; ++i)
            sum = sum + mesh.vertices[static_cast<uint32_t>(mesh.indices[i])].x;
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
