#include "File.h"

#include "Exception.h"
#include "PakFile.h"
#include "ZFile.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

const char zlib_prefix[] = "zlib:";
const size_t zlib_prefix_length = 5;

bool has_zlib_prefix(const char* name)
{
    return std::strlen(name) >= 7 && std::strncmp(name, zlib_prefix, zlib_prefix_length) == 0;
}

File* open_plain(const char* name)
{
    std::string entry = std::string("data/") + name;
    try {
        return new PakFile(entry.c_str());
    } catch (NonFatalException*) {
        std::string text = std::string(name) + " not found";
        throw new FileNotFoundException(text.c_str());
    }
}

} // namespace

File* File::open(const char* name)
{
    // Each "zlib:" prefix is one more inflate; peeled in a loop, not by
    // recursion, so a long chain of prefixes cannot exhaust the stack.
    int packings = 0;
    while (has_zlib_prefix(name)) {
        name += zlib_prefix_length;
        ++packings;
    }
    std::unique_ptr<File> file(open_plain(name));
    for (int i = 0; i < packings; ++i)
        file.reset(new ZFile(file.get()));
    return file.release();
}
