#ifndef TEST_FONTENCODER_H
#define TEST_FONTENCODER_H

#include <string>
#include <vector>

// Test fonts written here, byte by byte, for FreeType to read.

struct FontPoint {
    int x;
    int y;
    bool on_curve;  // false: a quadratic control point
};

struct FontGlyph {
    unsigned code;   // character code mapped to the glyph; 0: none (.notdef)
    int advance;     // in font units
    std::vector<std::vector<FontPoint>> contours;
};

// A TrueType font of the glyphs, in order (the first one is .notdef):
// head, hhea, maxp, cmap (format 4), hmtx, loca (long), glyf and post.
std::string encode_truetype(const std::vector<FontGlyph>& glyphs, int units_per_em = 1024);

// A small TrueType font with boxes and triangles for '.notdef', 'A', 'V',
// 'g' (with a descender) and 'o' (curved, with a hole).
std::string sample_truetype();

// A 16-pixel bitmap font: FreeType hands its glyphs back as 1-bit bitmaps.
// 'A' is 10 pixels wide (two bytes a row), 'B' starts 3 pixels left of the pen.
extern const char mono_bdf[];

#endif
