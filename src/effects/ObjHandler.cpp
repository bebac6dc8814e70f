/*
 * Builds the mesh of an "objmodel" effect when the element is created. The constructor reads the
 * named model once and copies its bytes into a heap buffer that ends in a zero byte. It then hands
 * that buffer to ObjReader, which splits it in place and fills the inherited mesh and the file's
 * own coordinate and normal lists. The File is destroyed before parsing starts, while the copy
 * lives until parse returns.
 */
#include "ObjHandler.h"

#include "Exception.h"
#include "File.h"
#include "ObjReader.h"
#include "ParamMap.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

} // namespace

ObjHandler::ObjHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Object(demo, title, element, attributes)
{
    read_model(attributes->get_string("file"));
}

ObjHandler::~ObjHandler() {}

void ObjHandler::read_model(const char* name)
{
    std::unique_ptr<char, FreeDeleter> text;
    {
        std::unique_ptr<File> file(File::open(name));
        int size = file->get_size();
        if (size < 0)
            throw new FatalException("Error in .obj data");
        // One byte more for the end mark; the sum fits in size_t also
        // where it is 32 bits, since size is an int.
        std::size_t bytes = static_cast<std::size_t>(size) + 1;
        // The copy must be writable, because the reader overwrites line ends with end marks.
        text.reset(static_cast<char*>(std::malloc(bytes)));
        if (!text)
            throw new FatalException("Out of memory!");
        if (size > 0)
            std::memcpy(text.get(), file->get_data(), static_cast<std::size_t>(size));
        // An empty model gives a buffer holding only the end mark, which the reader takes as a
        // model with no lines.
        text.get()[size] = '\0';
    }
    parse(text.get());
}

void ObjHandler::parse(char* text)
{
    ObjReader(*this, file_texcoords, file_normals).read(text);
}
