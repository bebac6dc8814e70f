// Writes the sample show's pack, demo.dat, into the current directory.
#include "PackWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string script()
{
    return "<?xml version='1.0'?>\n"
           "<demo title='demoplayer sample show'>\n"
           "  <marker name='end' time='8'/>\n"
           "</demo>\n";
}

} // namespace

int main()
{
    std::vector<PackEntry> entries;
    entries.emplace_back("demo.xml", script());
    write_pack("demo.dat", entries);
    std::printf("wrote demo.dat (%zu entries)\n", entries.size());
    return 0;
}
