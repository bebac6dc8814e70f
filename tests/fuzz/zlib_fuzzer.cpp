// Packed ("zlib:") entries: the bytes are a packed entry's content; what
// inflates is inflated once more, as "zlib:zlib:" does.
#include "Exception.h"
#include "File.h"
#include "PictureEncoder.h"
#include "ZFile.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesFile packed(std::string(reinterpret_cast<const char*>(data), size));
    try {
        ZFile once(&packed);
        ZFile twice(&once);
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
