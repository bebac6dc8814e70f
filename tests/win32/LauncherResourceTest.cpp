/*
 * Reads the launcher's compiled resources from the test executable and checks them byte by byte.
 * TemplateReader walks a little-endian buffer in 16-bit steps, flagging overrun instead of reading
 * past the end. It also reads the name-or-ordinal fields and skips to the four-byte alignment of
 * dialog templates. The dialog test walks the DLGTEMPLATE header and then each of the twelve item
 * templates in order, so every field must be read for the next one to line up. The icon test reads
 * the icon group directory and the single image it points to.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a little-endian template word by word.
class TemplateReader {
public:
    TemplateReader(const unsigned char* data, size_t size) : data(data), size(size), at(0) {}

    unsigned word()
    {
        // Past the end, overrun is set and 0 returned, so later reads keep failing and the final
        // checks see the overrun.
        if (at + 2 > size) {
            overrun = true;
            return 0;
        }
        // Low byte first: bytes 0x34 then 0x12 give 0x1234.
        unsigned value = data[at] | data[at + 1] << 8;
        at += 2;
        return value;
    }
    std::uint32_t dword()
    {
        // The low word is read in its own statement because the operands of | are unsequenced, and
        // the low word must come first.
        std::uint32_t low = word();
        return low | static_cast<std::uint32_t>(word()) << 16;
    }
    // Coordinates and ids are signed 16-bit values, so an id word 0xFFFF reads as -1.
    short number() { return static_cast<short>(word()); }
    // A name or an ordinal: "#n" for an ordinal.
    std::string name()
    {
        // 0xFFFF marks an ordinal whose value follows; a first word of 0 gives an empty string.
        unsigned first = word();
        if (first == 0xFFFF)
            return "#" + std::to_string(word());
        std::string text;
        // Each UTF-16 unit is narrowed to one char, which keeps ASCII text intact; on overrun,
        // word returns 0 and the loop ends.
        for (unsigned c = first; c != 0 && !overrun; c = word())
            text += static_cast<char>(c);
        return text;
    }
    void align()
    {
        // Rounds at up to a multiple of four, since each dialog item starts on a DWORD boundary:
        // 34 becomes 36, and 36 stays.
        at = (at + 3) & ~size_t(3);
    }

    const unsigned char* data;
    size_t size;
    size_t at;
    bool overrun = false;
};

struct Control {
    int id;
    std::string class_name;
    std::string text;
    std::uint32_t style;
    short x, y, width, height;
};

// Returns an empty vector when the resource is absent; otherwise the vector holds its own copy of
// the bytes.
std::vector<unsigned char> resource(LPCSTR type, LPCSTR name)
{
    HRSRC found = FindResourceA(nullptr, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    return std::vector<unsigned char>(bytes, bytes + SizeofResource(nullptr, found));
}

TEST(LauncherResourceTest, Dialog101IsTheLauncherWithItsTwelveControls)
{
    std::vector<unsigned char> bytes = resource(RT_DIALOG, MAKEINTRESOURCEA(101));
    ASSERT_FALSE(bytes.empty());
    TemplateReader in(bytes.data(), bytes.size());
    // Header order: style, extended style, item count, x, y, width, height, menu and class (0 for
    // none), title, and, because of DS_SETFONT, point size and font name.
    EXPECT_EQ(in.dword(), std::uint32_t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER
                                        | DS_SETFOREGROUND | DS_SETFONT));
    EXPECT_EQ(in.dword(), 0u);
    unsigned count = in.word();
    ASSERT_EQ(count, 12u);
    EXPECT_EQ(in.number(), 0);
    EXPECT_EQ(in.number(), 0);
    EXPECT_EQ(in.number(), 265);
    EXPECT_EQ(in.number(), 105);
    EXPECT_EQ(in.word(), 0u) << "menu";
    EXPECT_EQ(in.word(), 0u) << "class";
    EXPECT_EQ(in.name(), "Nimbra demo configuration (Win32)");
    EXPECT_EQ(in.word(), 8u);
    EXPECT_EQ(in.name(), "MS Sans Serif");

    const std::uint32_t child = WS_CHILD | WS_VISIBLE;
    const std::uint32_t label = child | WS_GROUP | SS_LEFT;
    const std::uint32_t combo = child | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
    // Class ordinals 128, 130 and 133 are the system Button, Static and ComboBox classes. The
    // icon's text "#0" is ordinal 0, the icon resource that the second test loads.
    const Control expected[] = {
        {-1, "#130", "#0", child | SS_ICON, 10, 10, 0, 0},
        {103, "Static", "", child | SS_BITMAP, 3, 3, 84, 99},
        {-1, "#130", "Screen mode:", label, 95, 19, 53, 8},
        {1006, "#133", "", combo, 150, 16, 110, 80},
        {-1, "#130", "Window mode:", label, 95, 34, 53, 8},
        {1003, "#133", "", combo, 150, 31, 110, 80},
        {-1, "#130", "Z-buffer:", label, 95, 49, 30, 8},
        {1016, "#133", "", combo | CBS_SORT, 150, 46, 110, 80},
        {-1, "#130", "Sound device:", label, 95, 64, 53, 8},
        {1004, "#133", "", combo, 150, 61, 110, 80},
        {1001, "#128", "Ninja!", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 123, 85, 50, 15},
        {1002, "#128", "Samurai-wuss", child | WS_TABSTOP | BS_PUSHBUTTON, 183, 85, 50, 15},
    };
    for (const Control& c : expected) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.id));
        // Skips any padding after the previous item's strings.
        in.align();
        EXPECT_EQ(in.dword(), c.style);
        EXPECT_EQ(in.dword(), 0u) << "extended style";
        EXPECT_EQ(in.number(), c.x);
        EXPECT_EQ(in.number(), c.y);
        EXPECT_EQ(in.number(), c.width);
        EXPECT_EQ(in.number(), c.height);
        EXPECT_EQ(in.number(), c.id);
        EXPECT_EQ(in.name(), c.class_name);
        EXPECT_EQ(in.name(), c.text);
        // A zero word means no creation data follows.
        EXPECT_EQ(in.word(), 0u) << "creation data";
    }
    EXPECT_FALSE(in.overrun);
    // Reaching exactly the end shows no item or byte is left over.
    EXPECT_EQ(in.at, bytes.size());
}

TEST(LauncherResourceTest, TheIconIsOne32By32ImageOf24Bits)
{
    std::vector<unsigned char> group = resource(RT_GROUP_ICON, MAKEINTRESOURCEA(0));
    // A 6-byte directory header (reserved, type, count) plus one 14-byte entry.
    ASSERT_EQ(group.size(), 6u + 14u);
    TemplateReader in(group.data(), group.size());
    EXPECT_EQ(in.word(), 0u);
    EXPECT_EQ(in.word(), 1u) << "icon type";
    EXPECT_EQ(in.word(), 1u) << "images";
    // Entry bytes 0 and 1 hold width and height, bytes 6 and 7 the bit count, and bytes 12 and 13
    // the RT_ICON id.
    EXPECT_EQ(group[6], 32);
    EXPECT_EQ(group[7], 32);
    EXPECT_EQ(group[12] | group[13] << 8, 24) << "bits per pixel";
    EXPECT_EQ(group[18] | group[19] << 8, 1) << "RT_ICON number";

    std::vector<unsigned char> image = resource(RT_ICON, MAKEINTRESOURCEA(1));
    ASSERT_GE(image.size(), 40u);
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    // Icon images store the height doubled, covering the colour image and the mask.
    EXPECT_EQ(header.biHeight, 64) << "colour and mask";
    EXPECT_EQ(header.biBitCount, 24);
    // 40 header bytes, plus 32*32*3 = 3072 colour bytes, plus a 1-bit mask of 32 rows of 4 bytes =
    // 128, gives 3240 with no palette.
    EXPECT_EQ(image.size(), 40u + 32 * 32 * 3 + 32 * 4);
    // The icon must also load through the system API, not only parse.
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(0)), nullptr);
}

} // namespace
