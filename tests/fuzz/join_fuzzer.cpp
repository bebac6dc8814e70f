// The colour:alpha join through Image::load: a byte picks the two
// pictures' kinds, then come the colour picture and the alpha picture,
// both stored in "demo.dat".
#include "Exception.h"
#include "FuzzWorkspace.h"
#include "Image.h"
#include "PackWriter.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enter_workspace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPieces in(data, size);
    uint8_t kinds = in.byte();
    std::string colour_name = kinds & 1 ? "c.png" : "c.jpg";
    std::string alpha_name = kinds & 2 ? "a.png" : "a.jpg";
    std::string colour = in.piece();
    std::string alpha = in.rest();
    write_pack_file(pack_bytes({ PackEntry(colour_name, colour), PackEntry(alpha_name, alpha) }));
    try {
        std::string name = colour_name + ":" + alpha_name;
        std::unique_ptr<Image> image(Image::load(name.c_str()));
        volatile unsigned char last = 0;
        std::size_t bytes = 0;
        if (picture_bytes(image->get_width(), image->get_height(), image->get_bpp(), &bytes) && bytes)
            last = static_cast<const unsigned char*>(image->get_data())[bytes - 1];
        (void)last;
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
