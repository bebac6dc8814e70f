// The PNG decoder on the bytes of one picture.
#include "Exception.h"
#include "PNGImage.h"
#include "PictureEncoder.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesFile file(std::string(reinterpret_cast<const char*>(data), size));
    try {
        PNGImage image(&file);
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
