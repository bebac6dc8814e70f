/*
 * Parses demo scripts through a Demo built from command-line switches and inspects the resulting
 * events, settings and error messages. The tests cover timelines in document order with markers,
 * music and the show's end time, title cutting, switch parsing and the usage text, -nosound
 * skipping music, script errors with their line numbers, and the element limit. parse collects the
 * events even after an error, so partial timelines can be checked as well.
 */
#include "Demo.h"
#include "Event.h"
#include "Exception.h"
#include "Factory.h"
#include "ParamMap.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Arguments with a switch, so the settings step takes the command line
// without looking for a launcher.
struct Switches {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    // The program name goes first so argv looks like main's. pointers refer into the strings held
    // by texts, so texts must not change size afterwards.
    explicit Switches(std::vector<std::string> args) : texts(std::move(args))
    {
        texts.insert(texts.begin(), "demoplayer");
        for (std::string& t : texts)
            pointers.push_back(&t[0]);
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }
};

// An effect over times 0..10 that gives its alpha curve points, which is enough for a linear image
// to finish.
const char* effect_a = "<image title='A' curve='linear'><start time='0' alpha='1'/><end time='10'/></image>";

std::string show(const std::string& body)
{
    return "<demo title='show'>\n" + body + "</demo>";
}

struct ParseResult {
    std::string error;
    std::vector<Event*> events;
    bool sound;
};

ParseResult parse(Demo& demo, const std::string& script)
{
    ParseResult result;
    result.error = parse_with_stand_ins(demo, script);
    for (int i = 0; i < demo.event_count; ++i)
        result.events.push_back(demo.events[i]);
    result.sound = demo.sound_enabled;
    return result;
}

} // namespace

TEST(DemoParse, BuildsTheTimelineInDocumentOrder)
{
    Switches args({ "-windowed" });
    Demo demo(args.argc(), args.argv());
    ParseResult r = parse(demo, show("<music start='0.005'/>" + std::string(effect_a) + "<lpp p='1'/>"
                                     "<marker name='m' time='12'/>"
                                     "<text title='B' curve='line'><start time='m-2'/><point time='m' alpha='3'/><end time='m+1'/></text>"));
    ASSERT_EQ("", r.error);
    // Events follow document order: the demo itself, the music, A and the text. The lpp and marker
    // elements add no event.
    ASSERT_EQ(4u, r.events.size());
    EXPECT_STREQ("show", r.events[0]->title);
    EXPECT_EQ(0, r.events[0]->start_time);
    EXPECT_FLOAT_EQ(0.005f, r.events[1]->start_time);
    EXPECT_EQ(-1, r.events[1]->end_time);
    EXPECT_STREQ("A", r.events[2]->title);
    // Times are relative to marker m at 12: m-2 = 10 and m+1 = 13.
    EXPECT_EQ(10, r.events[3]->start_time);
    EXPECT_EQ(13, r.events[3]->end_time);
    // The show ends with the last element.
    EXPECT_EQ(13, r.events[0]->end_time);

    Demo endless(args.argc(), args.argv());
    r = parse(endless, show(std::string(effect_a) + "<music/>"));
    ASSERT_EQ("", r.error);
    // The last element is the music, which has no end: neither has the show.
    EXPECT_EQ(-1, r.events[0]->end_time);
    // After a complete parse no effect is left open.
    EXPECT_EQ(nullptr, demo.open_effect);
}

TEST(DemoParse, TheShowEndsWithTheLastElementNotTheLatest)
{
    Switches args({ "-windowed" });
    Demo demo(args.argc(), args.argv());
    ParseResult r = parse(demo, show(std::string(effect_a)
                                     + "<image curve='linear'><start time='2' alpha='1'/><end time='5'/></image>"));
    ASSERT_EQ("", r.error);
    EXPECT_EQ(5, r.events[0]->end_time);
}

TEST(DemoParse, TitlesAreCutAndDefaulted)
{
    Switches args({ "-windowed" });
    Demo demo(args.argc(), args.argv());
    // titles is a static list shared by every Demo, so it is cleared first so that indices 0 and 1
    // belong to this script's demo and music.
    PlainEvent::titles.clear();
    std::string long_title(400, 't');
    ParseResult r = parse(demo, "<demo title='" + long_title + "'><music/></demo>");
    ASSERT_EQ("", r.error);
    // Titles longer than 255 characters are cut to 255, and an element without a title gets "[No
    // title]".
    EXPECT_EQ(std::string(255, 't'), PlainEvent::titles.at(0));
    EXPECT_EQ("[No title]", PlainEvent::titles.at(1));
}

TEST(DemoParse, SwitchesWriteTheSettings)
{
    struct Case {
        std::vector<std::string> args;
        std::string fullscreen, xres, yres, depth, zbuffer;
        bool sound;
    } cases[] = {
        { {}, "yes", "640", "480", "32", "16", true },
        { { "-640x480", "-800x600" }, "yes", "800", "600", "32", "16", true },
        { { "-windowed", "-320x200", "-16", "-z24" }, "no", "320", "200", "16", "24", true },
        { { "-320x240", "-fullscreen", "-z32", "-nosound" }, "yes", "320", "240", "32", "32", false },
        { { "-512x384", "-1600x1200", "-1400x1050" }, "yes", "1400", "1050", "32", "16", true },
    };
    // The defaults are fullscreen 640x480, 32-bit color, a 16-bit Z-buffer and sound. Of several
    // resolutions the last one wins, and each other switch sets a single value.
    for (Case& c : cases) {
        Switches args(c.args);
        Demo demo(args.argc(), args.argv());
        ParamMap settings;
        demo.parse_command_line(args.argc(), args.argv(), &settings);
        EXPECT_STREQ(c.fullscreen.c_str(), settings.get_string("fullscreen"));
        EXPECT_STREQ(c.xres.c_str(), settings.get_string("xres"));
        EXPECT_STREQ(c.yres.c_str(), settings.get_string("yres"));
        EXPECT_STREQ(c.depth.c_str(), settings.get_string("depth"));
        EXPECT_STREQ(c.zbuffer.c_str(), settings.get_string("zbuffer"));
        // No switch writes visual_id.
        EXPECT_FALSE(settings.has("visual_id"));
        EXPECT_EQ(c.sound, demo.sound_enabled);
    }
}

TEST(DemoParse, AnUnknownSwitchGivesTheUsageText)
{
    const std::string usage =
        "Allowed switches:\n\n"
        "-fullscreen\tRun in fullscreen (default)\n"
        "-windowed\tRun in a window (NOT SUPPORTED)\n"
        "-640x480\tRun in 640x480 (default)\n"
        "-800x600\tRun in 800x600\n"
        "-1024x768\tRun in 1024x768\n"
        "-1280x960\tRun in 1280x960\n"
        "-1280x1024\tRun in 1280x1024\n"
        "-1400x1050\tRun in 1400x1050 (yes, it exists)\n"
        "-1600x1200\tRun in 1600x1200 (good luck)\n"
        "-16\t\tRun in 16bpp (worse quality, but might work better)\n"
        "-32\t\tRun in 32bpp (default)\n"
        "-z16\t\t16bpp Z-buffer (default)\n"
        "-z24\t\t24bpp Z-buffer (better quality if it works)\n"
        "-z32\t\t32bpp Z-buffer (even better quality if it works)\n"
        "-nosound\tRun silently\n";
    EXPECT_EQ(567u, usage.size());
    // Switches are matched case-sensitively and exactly. A capital letter, a second dash, a suffix
    // or a missing dash all give the usage text.
    for (const char* bad : { "-Windowed", "--windowed", "-nosound2", "x" }) {
        Switches args({ "-800x600", bad, "-nosound" });
        Demo demo(args.argc(), args.argv());
        ParamMap settings;
        try {
            demo.parse_command_line(args.argc(), args.argv(), &settings);
            ADD_FAILURE() << bad;
        } catch (FatalException* e) {
            EXPECT_EQ(usage, e->get_message());
        }
        // Parsing stops at the first unknown switch, so the -nosound after it never takes effect.
        EXPECT_TRUE(demo.sound_enabled) << "nothing after the bad switch applies";
    }
}

TEST(DemoParse, NoSoundSkipsMusicWithoutTrace)
{
    Switches args({ "-nosound" });
    Demo demo(args.argc(), args.argv());
    // With -nosound the music element's invalid start is never read and it opens no effect. Its
    // point child is therefore reported as outside effect elements.
    ParseResult r = parse(demo, show("<music start='abc'><point time='1'/></music>"));
    EXPECT_EQ("point: Time element outside effect elements!", r.error);

    Demo quiet(args.argc(), args.argv());
    r = parse(quiet, show("<music file='x.ogg'/>" + std::string(effect_a)));
    ASSERT_EQ("", r.error);
    // Skipped music adds no event, leaving only the demo and A.
    EXPECT_EQ(2u, r.events.size());
    EXPECT_FALSE(r.sound);
}

TEST(DemoParse, ScriptErrors)
{
    struct Case {
        std::string script;
        std::string error;
    } cases[] = {
        { show("<marker time='1'/>"), "marker: No name= attribute!" },
        { show("<marker name='m'/>"), "marker: No time= attribute!" },
        { show("<marker name='m' time='-1'/>"), "marker: No time= attribute!" },
        { show("<start time='1'/>"), "start: Time element outside effect elements!" },
        { show(std::string(effect_a) + "<point time='1'/>"), "point: Time element outside effect elements!" },
        { show("<Image/>"), "Image: No usable handler found!" },
        { show("<image curve='linear'><text curve='linear'/></image>"), "text: Nested effect elements aren't allowed." },
        { show("<image curve='linear'><demo/></image>"), "demo: Nested effect elements aren't allowed." },
        { show("<image curve='linear'><music/></image>"), "music: Nested effect elements aren't allowed." },
        { show("<image/>"), "image: No curve type specified." },
        { show("<image curve='linear'><start time='x'/></image>"), "x: No such marker." },
        { show("<image curve='linear'>\n<start time='1'/>\n</image>"), "Error at line 4 of demo script: Missing <end> tag!" },
        { show("<image curve='linear'><start time='1'/><end time='2'/>\n\n</image>"),
          "Error at line 4 of demo script: Curve `alpha' missing!" },
        { "<demo>\n<image curve='linear'", "Parse error at line 2 of demo script: unclosed token" },
        { "<demo></dem>", "Parse error at line 1 of demo script: mismatched tag" },
        { show("<image curve='linear'/>"), "Error at line 2 of demo script: Missing <start> tag!" },
        { "<image curve='linear'/>", "image: The first element of the show must be <demo>!" },
        { "<music/>", "music: The first element of the show must be <demo>!" },
        { "<marker name='m' time='1'/>", "The demo script has no <demo> element!" },
        { show("<demo/>"), "demo: Only one <demo> element is allowed!" },
        { show("<music start='0.5'/>"), "music: Music must start at the beginning of the show!" },
        { show("<image curve='linear'><start time='1' alpha='1'/><end time='2'/></image><music/>"),
          "music: Music must come before every element that starts later than 0!" },
    };
    for (const Case& c : cases) {
        Switches args({ "-windowed" });
        Demo demo(args.argc(), args.argv());
        EXPECT_EQ(c.error, parse(demo, c.script).error) << c.script;
    }
}

TEST(DemoParse, MissingParametersNameTheLineWhereTheTagBegins)
{
    Switches args({ "-windowed" });
    // A handler that reads a boolean and an integer attribute.
    struct Reader : public Event {
        // Reading flag and count in the constructor makes a bad or missing parameter fail while
        // the tag is being handled.
        Reader(Demo* d, const char* t, const char* e, ParamMap* a) : Event(d, t, e, a, nullptr)
        {
            a->get_bool("flag");
            a->get_int("count");
        }
    };
    struct Case {
        std::string tag;
        std::string error;
    } cases[] = {
        { "<reader\n flag='maybe'\n/>", "Error at line 2 of demo script: Parameter `flag: Illegal boolean value!=' missing" },
        { "<reader flag='yes'\n\n/>", "Error at line 2 of demo script: Parameter `count=' missing" },
    };
    for (const Case& c : cases) {
        Demo fresh(args.argc(), args.argv());
        fresh.add_factory(HandlerFactory<Reader>::registered_as("reader"));
        EXPECT_EQ(c.error, parse_with_stand_ins(fresh, "<demo>\n" + c.tag + "</demo>")) << c.tag;
    }
}

TEST(DemoParse, MoreThan256ElementsAreRefused)
{
    Switches args({ "-windowed" });
    Demo demo(args.argc(), args.argv());
    std::string body;
    // The demo element plus 256 images makes 257 elements. The last image is refused, and
    // event_count stops at 256.
    for (int i = 0; i < 256; ++i)
        body += "<image curve='linear'><start time='0' alpha='1'/><end time='1'/></image>";
    ParseResult r = parse(demo, show(body));
    EXPECT_EQ("image: Too many elements in the demo script!", r.error);
    EXPECT_EQ(256, demo.event_count);
}
