// Checks the text line's limit on FreeType's blocks against real fonts.
// For each size from FIRST to LAST in steps of STEP, renders the glyph of
// every text byte (1 to 127, and 128 for all bytes from 128 up) as a text
// line does, and prints the largest block FreeType asked for as a share
// of TextLine::freetype_block_limit. Blocks over 8 MiB are refused once
// recorded, so that huge sizes cost little: a glyph's bitmap is the last
// block its load asks for.
// usage: font-blocks FIRST LAST STEP FONT...
#include "FreeTypeLibrary.h"
#include "PackWriter.h"
#include "TextLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::size_t probe_limit = std::size_t(8) << 20;

struct Outcome {
    bool size_set;
    std::size_t largest;
};

Outcome probe(const std::string& font, long size)
{
    FreeTypeLibrary freetype(probe_limit);
    FT_Face face;
    if (FT_New_Memory_Face(freetype.get(), reinterpret_cast<const FT_Byte*>(font.data()),
                           static_cast<FT_Long>(font.size()), 0, &face))
        return Outcome{ false, 0 };
    const bool size_set = !FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 128.0), 96, 96);
    for (int byte = 1; size_set && byte <= 128; ++byte)
        FT_Load_Char(face, byte == 128 ? 0xFFFFFF80u : static_cast<FT_ULong>(byte), FT_LOAD_RENDER);
    FT_Done_Face(face);
    return Outcome{ size_set, std::max(freetype.requests().largest_granted, freetype.requests().largest_refused) };
}

void check(const char* path, long first, long last, long step)
{
    const std::string font = read_file(path);
    long set = 0, refused = 0, worst_size = first;
    double worst = 0;
    std::size_t worst_block = 0;
    for (long size = first; size <= last; size += step) {
        const Outcome outcome = probe(font, size);
        if (!outcome.size_set) {
            ++refused;
            continue;
        }
        ++set;
        const double share = double(outcome.largest) / double(TextLine::freetype_block_limit(static_cast<int>(size)));
        if (share > worst) {
            worst = share;
            worst_size = size;
            worst_block = outcome.largest;
        }
    }
    std::printf("%s, sizes %ld to %ld step %ld: %ld sizes taken, %ld refused by FreeType; largest block %.2f %% of the limit "
                "(%zu bytes at size %ld)\n",
                path, first, last, step, set, refused, 100 * worst, worst_block, worst_size);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: font-blocks FIRST LAST STEP FONT...\n");
        return 2;
    }
    const long first = std::atol(argv[1]), last = std::atol(argv[2]), step = std::atol(argv[3]);
    if (step < 1)
        return 2;
    for (int i = 4; i < argc; ++i)
        check(argv[i], first, last, step);
    return 0;
}
