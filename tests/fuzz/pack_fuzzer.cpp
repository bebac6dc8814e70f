// The pack file's header, directory and entries: the bytes are "demo.dat".
#include "Exception.h"
#include "File.h"
#include "FuzzWorkspace.h"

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
    write_pack_file(std::string(reinterpret_cast<const char*>(data), size));
    // The first entry of the seeds, a later one, and a name no seed has.
    for (const char* name : { "demo.xml", "b", "missing" }) {
        try {
            std::unique_ptr<File> file(File::open(name));
            volatile unsigned char sum = 0;
            const unsigned char* bytes = static_cast<const unsigned char*>(file->get_data());
            for (int i = 0; i < file->get_size(); ++i)
                sum = static_cast<unsigned char>(sum + bytes[i]);
        } catch (Exception*) {
        }
    }
    Exception::release_all();
    return 0;
}
