/*
 * Builds a minimal TrueType font in memory from glyph outlines. encode_truetype turns each glyph
 * into a simple glyf record via glyph_data and records its offset in loca and its metrics in hmtx.
 * It derives the head, hhea and maxp figures from the union of the glyphs' bounds and adds a
 * format 4 cmap built by cmap_table. The tables are then laid out behind a sorted directory that
 * carries a checksum for each table. sample_truetype supplies five glyphs, and mono_bdf is a small
 * bitmap font in BDF text.
 */
#include "FontEncoder.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

// Appends the low 16 bits of value, high byte first, and drops any higher bits. A negative int
// cast to unsigned and masked becomes 16-bit two's complement, so -200 gives 0xFF38.
void put16(std::string& out, unsigned value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// Appends NUL bytes until the length is a multiple of 4. A length that is already aligned is left
// unchanged.
void pad4(std::string& out)
{
    while (out.size() % 4)
        out += '\0';
}

// Sums the table as big-endian 32-bit words, wrapping modulo 2^32. Padding a copy lets a final
// partial word count with zero bytes, so every step can read four bytes.
uint32_t checksum(const std::string& table)
{
    std::string padded = table;
    pad4(padded);
    uint32_t sum = 0;
    for (size_t i = 0; i < padded.size(); i += 4) {
        sum += uint32_t(uint8_t(padded[i])) << 24 | uint32_t(uint8_t(padded[i + 1])) << 16
            | uint32_t(uint8_t(padded[i + 2])) << 8 | uint32_t(uint8_t(padded[i + 3]));
    }
    return sum;
}

struct Box {
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Returns the smallest box around every point of every contour. The first point seeds the box, so
// a glyph with no points gets the all-zero box.
Box bounds(const FontGlyph& glyph)
{
    Box box;
    bool first = true;
    for (const auto& contour : glyph.contours) {
        for (const FontPoint& p : contour) {
            if (first) {
                box.x_min = box.x_max = p.x;
                box.y_min = box.y_max = p.y;
                first = false;
            }
            box.x_min = std::min(box.x_min, p.x);
            box.x_max = std::max(box.x_max, p.x);
            box.y_min = std::min(box.y_min, p.y);
            box.y_max = std::max(box.y_max, p.y);
        }
    }
    return box;
}

// One simple glyph: contour ends, no instructions, a flag byte per point
// and 16-bit coordinate deltas.
std::string glyph_data(const FontGlyph& glyph)
{
    std::string out;
    // A glyph without contours has no glyf data at all, so its loca offset equals the next
    // glyph's.
    if (glyph.contours.empty())
        return out;
    Box box = bounds(glyph);
    put16(out, static_cast<unsigned>(glyph.contours.size()));
    put16(out, static_cast<unsigned>(box.x_min) & 0xFFFF);
    put16(out, static_cast<unsigned>(box.y_min) & 0xFFFF);
    put16(out, static_cast<unsigned>(box.x_max) & 0xFFFF);
    put16(out, static_cast<unsigned>(box.y_max) & 0xFFFF);
    // End-point indices are cumulative and 0-based. Contours of 4 and 4 points, as in 'g', give 3
    // and 7.
    unsigned end = 0;
    for (const auto& contour : glyph.contours) {
        end += static_cast<unsigned>(contour.size());
        put16(out, end - 1);
    }
    // The instruction length is zero, so no instruction bytes follow.
    put16(out, 0);
    // Flag bit 0 marks an on-curve point. No short or repeat bits are set, so every coordinate
    // follows as a full 16-bit delta.
    for (const auto& contour : glyph.contours) {
        for (const FontPoint& p : contour)
            out += static_cast<char>(p.on_curve ? 1 : 0);
    }
    // X deltas start from 0 and run across contour boundaries. Points at x 50, 50 and 550 give
    // deltas 50, 0 and 500.
    int last = 0;
    for (const auto& contour : glyph.contours) {
        for (const FontPoint& p : contour) {
            put16(out, static_cast<unsigned>(p.x - last) & 0xFFFF);
            last = p.x;
        }
    }
    // Y deltas restart from 0 and follow the same point order as x.
    last = 0;
    for (const auto& contour : glyph.contours) {
        for (const FontPoint& p : contour) {
            put16(out, static_cast<unsigned>(p.y - last) & 0xFFFF);
            last = p.y;
        }
    }
    // Padding keeps every later loca offset a multiple of 4.
    pad4(out);
    return out;
}

// Builds a format 4 cmap with one single-code segment per character code, mapping each code to its
// glyph index. Code 0 and codes of 0xFFFF and above get no segment. When two glyphs share a code,
// the later index wins.
std::string cmap_table(const std::vector<FontGlyph>& glyphs)
{
    std::map<unsigned, unsigned> codes;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].code && glyphs[i].code < 0xFFFF)
            codes[glyphs[i].code] = static_cast<unsigned>(i);
    }
    // The extra segment is the closing 0xFFFF one. With the sample's four codes, segments is 5,
    // the loop doubles search_range from 2 to 8 with selector 2, and the range shift written below
    // is 10 - 8 = 2.
    unsigned segments = static_cast<unsigned>(codes.size()) + 1;
    unsigned search_range = 2;
    unsigned selector = 0;
    while (search_range * 2 <= segments * 2) {
        search_range *= 2;
        ++selector;
    }
    std::string sub;
    put16(sub, 4);
    // Subtable length is 14 header bytes, plus the 2-byte pad, plus four arrays of 2 * segments
    // bytes each.
    put16(sub, 16 + 8 * segments);
    put16(sub, 0);
    put16(sub, segments * 2);
    put16(sub, search_range);
    put16(sub, selector);
    put16(sub, segments * 2 - search_range);
    for (const auto& entry : codes)
        put16(sub, entry.first);
    put16(sub, 0xFFFF);
    put16(sub, 0);
    // Start codes repeat the end codes because each segment holds exactly one code.
    for (const auto& entry : codes)
        put16(sub, entry.first);
    put16(sub, 0xFFFF);
    // Each delta makes code + delta equal the glyph index modulo 65536. For example, 'A' (65) at
    // index 1 stores 0xFFC0.
    for (const auto& entry : codes)
        put16(sub, (entry.second - entry.first) & 0xFFFF);
    // The closing segment's delta of 1 sends 0xFFFF to glyph 0. All range offsets are 0, so no
    // glyph id array follows.
    put16(sub, 1);
    for (unsigned i = 0; i < segments; ++i)
        put16(sub, 0);

    std::string out;
    // The cmap header holds version 0 and one encoding record (platform 3, encoding 1). Its
    // subtable starts at byte 12, right after this 12-byte header.
    put16(out, 0);
    put16(out, 1);
    put16(out, 3);
    put16(out, 1);
    put32(out, 12);
    return out + sub;
}

} // namespace

std::string encode_truetype(const std::vector<FontGlyph>& glyphs, int units_per_em)
{
    const unsigned count = static_cast<unsigned>(glyphs.size());
    // all starts as the zero box, so the font's overall bounds always include the origin.
    Box all;
    unsigned max_points = 0, max_contours = 0;
    int max_advance = 0;
    std::string glyf, loca, hmtx;
    for (const FontGlyph& glyph : glyphs) {
        // Each glyph's 32-bit loca offset is written before its data is appended. One more offset
        // after the loop marks the end, giving count + 1 entries.
        put32(loca, static_cast<uint32_t>(glyf.size()));
        glyf += glyph_data(glyph);
        Box box = bounds(glyph);
        all.x_min = std::min(all.x_min, box.x_min);
        all.y_min = std::min(all.y_min, box.y_min);
        all.x_max = std::max(all.x_max, box.x_max);
        all.y_max = std::max(all.y_max, box.y_max);
        unsigned points = 0;
        for (const auto& contour : glyph.contours)
            points += static_cast<unsigned>(contour.size());
        max_points = std::max(max_points, points);
        max_contours = std::max(max_contours, static_cast<unsigned>(glyph.contours.size()));
        max_advance = std::max(max_advance, glyph.advance);
        // Each glyph gets its own advance and left side bearing, which matches the count written
        // as the last hhea field.
        put16(hmtx, static_cast<unsigned>(glyph.advance));
        put16(hmtx, static_cast<unsigned>(box.x_min) & 0xFFFF);
    }
    put32(loca, static_cast<uint32_t>(glyf.size()));

    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);  // checksum adjustment, left 0
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, static_cast<unsigned>(units_per_em));
    for (int i = 0; i < 4; ++i)
        put32(head, 0);  // created, modified
    put16(head, static_cast<unsigned>(all.x_min) & 0xFFFF);
    put16(head, static_cast<unsigned>(all.y_min) & 0xFFFF);
    put16(head, static_cast<unsigned>(all.x_max) & 0xFFFF);
    put16(head, static_cast<unsigned>(all.y_max) & 0xFFFF);
    put16(head, 0);
    put16(head, 8);
    put16(head, 2);
    put16(head, 1);  // long loca offsets
    put16(head, 0);

    std::string hhea;
    put32(hhea, 0x00010000);
    // Ascender and descender are 4/5 and -1/5 of the em. With 1000 units that gives 800 and -200,
    // and -200 is stored as 0xFF38.
    put16(hhea, static_cast<unsigned>(units_per_em * 4 / 5));
    put16(hhea, static_cast<unsigned>(-units_per_em / 5) & 0xFFFF);
    put16(hhea, 0);
    put16(hhea, static_cast<unsigned>(max_advance));
    put16(hhea, static_cast<unsigned>(all.x_min) & 0xFFFF);
    put16(hhea, 0);
    put16(hhea, static_cast<unsigned>(all.x_max) & 0xFFFF);
    put16(hhea, 1);
    put16(hhea, 0);
    put16(hhea, 0);
    for (int i = 0; i < 4; ++i)
        put16(hhea, 0);
    put16(hhea, 0);
    put16(hhea, count);

    std::string maxp;
    put32(maxp, 0x00010000);
    // Writes the glyph count, then the largest point count and the largest contour count of any
    // single glyph.
    put16(maxp, count);
    put16(maxp, max_points);
    put16(maxp, max_contours);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    for (int i = 0; i < 7; ++i)
        put16(maxp, 0);
    put16(maxp, 0);  // component elements
    put16(maxp, 0);  // component depth

    std::string post;
    // Version 3.0 of post carries no glyph names. Only zero fields follow it.
    put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i)
        put32(post, 0);

    // std::map keeps the tags in byte order, so the directory comes out sorted.
    std::map<std::string, std::string> tables = {
        { "cmap", cmap_table(glyphs) }, { "glyf", glyf }, { "head", head }, { "hhea", hhea },
        { "hmtx", hmtx },               { "loca", loca }, { "maxp", maxp }, { "post", post },
    };
    const unsigned table_count = static_cast<unsigned>(tables.size());
    std::string out;
    put32(out, 0x00010000);
    put16(out, table_count);
    put16(out, 128);  // search range: 8 tables
    put16(out, 3);
    // Range shift is 8 * 16 - 128 = 0.
    put16(out, table_count * 16 - 128);
    // Table data starts after the 12-byte header and one 16-byte record per table, which is 12 +
    // 128 = 140 for eight tables.
    uint32_t offset = 12 + 16 * table_count;
    std::string data;
    for (const auto& table : tables) {
        out += table.first;
        put32(out, checksum(table.second));
        // Each record holds the table's unpadded length. The data itself is padded, so the next
        // table's offset stays a multiple of 4.
        put32(out, offset + static_cast<uint32_t>(data.size()));
        put32(out, static_cast<uint32_t>(table.second.size()));
        data += table.second;
        pad4(data);
    }
    return out + data;
}

std::string sample_truetype()
{
    // Glyph 0 has code 0, so it gets no cmap entry. 'g' and 'o' have two contours each, and 'o'
    // alternates on-curve and off-curve points.
    std::vector<FontGlyph> glyphs = {
        { 0, 600, { { { 50, 0, true }, { 50, 700, true }, { 550, 700, true }, { 550, 0, true } } } },
        { 'A', 700, { { { 0, 0, true }, { 350, 720, true }, { 700, 0, true }, { 550, 0, true },
                        { 350, 420, true }, { 150, 0, true } } } },
        { 'V', 700, { { { 0, 720, true }, { 350, 0, true }, { 700, 720, true }, { 550, 720, true },
                        { 350, 300, true }, { 150, 720, true } } } },
        { 'g', 600, { { { 50, 500, true }, { 550, 500, true }, { 550, -200, true }, { 50, -200, true } },
                      { { 150, 400, true }, { 150, -100, true }, { 450, -100, true }, { 450, 400, true } } } },
        { 'o', 600, { { { 300, 520, true }, { 560, 520, false }, { 560, 260, true }, { 560, 0, false },
                        { 300, 0, true }, { 40, 0, false }, { 40, 260, true }, { 40, 520, false } },
                      { { 300, 420, true }, { 140, 420, false }, { 140, 260, true }, { 140, 100, false },
                        { 300, 100, true }, { 460, 100, false }, { 460, 260, true }, { 460, 420, false } } } },
    };
    return encode_truetype(glyphs);
}

// A two-character font in BDF text form. The second character's box has negative offsets.
const char mono_bdf[] =
    "STARTFONT 2.1\n"
    "FONT -test-mono-medium-r-normal--16-160-75-75-c-100-iso10646-1\n"
    "SIZE 16 75 75\n"
    "FONTBOUNDINGBOX 12 16 -3 -4\n"
    "STARTPROPERTIES 5\n"
    "PIXEL_SIZE 16\n"
    "FONT_ASCENT 12\n"
    "FONT_DESCENT 4\n"
    "CHARSET_REGISTRY \"ISO10646\"\n"
    "CHARSET_ENCODING \"1\"\n"
    "ENDPROPERTIES\n"
    "CHARS 2\n"
    "STARTCHAR A\n"
    "ENCODING 65\n"
    "SWIDTH 750 0\n"
    "DWIDTH 12 0\n"
    "BBX 10 4 0 0\n"
    "BITMAP\n"
    "FFC0\n"
    "8040\n"
    "A140\n"
    "FFC0\n"
    "ENDCHAR\n"
    "STARTCHAR B\n"
    "ENCODING 66\n"
    "SWIDTH 500 0\n"
    "DWIDTH 8 0\n"
    "BBX 6 2 -3 -1\n"
    "BITMAP\n"
    "FC\n"
    "A4\n"
    "ENDCHAR\n"
    "ENDFONT\n";
