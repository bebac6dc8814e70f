/*
 * Tests MusicHandler built from a ParamMap of attributes, against a pack holding a short tone, a
 * packed copy of it and an entry that is not Ogg. make turns any thrown exception into a
 * class-and-message string, so the cases can compare text. The cases cover opening by file name,
 * the refusals and the parsing of jump. They also check that the last handler made becomes the
 * Demo's music and is unset when deleted. The last test checks the order in which errors arise
 * when a whole demo script is parsed.
 */
#include "Demo.h"
#include "Exception.h"
#include "Factory.h"
#include "MusicEncoder.h"
#include "MusicHandler.h"
#include "OggVorbisAudioProvider.h"
#include "PackWriter.h"
#include "ScriptFixture.h"
#include "ParamMap.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<const char*, const char*>> Attributes;

// The handler made from the attributes, or the class and message of what
// it threw.
struct Made {
    std::unique_ptr<MusicHandler> handler;
    std::string error;
};

Made make(Demo* demo, const Attributes& attributes)
{
    ParamMap map;
    for (const auto& a : attributes)
        map.set(a.first, const_cast<char*>(a.second));
    Made made;
    try {
        made.handler.reset(new MusicHandler(demo, "tune", "music", &map));
    } catch (ValueNotSpecifiedException* e) {
        made.error = std::string("ValueNotSpecified: ") + e->get_message();
    } catch (FileNotFoundException* e) {
        made.error = std::string("FileNotFound: ") + e->get_message();
    } catch (FatalException* e) {
        made.error = std::string("Fatal: ") + e->get_message();
    }
    return made;
}

class MusicHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // packed.ogg is written with the extra true flag and is opened below as 'zlib:packed.ogg'.
        write_pack("demo.dat", { { "tune.ogg", encode_tone(1.0) },
                                 { "packed.ogg", encode_tone(1.0), true },
                                 { "text.ogg", "not music" } });
    }

    TempDir dir;
};

} // namespace

TEST_F(MusicHandlerTest, OpensTheMusicNamedByFile)
{
    for (const char* name : { "tune.ogg", "zlib:packed.ogg" }) {
        SCOPED_TRACE(name);
        Made made = make(nullptr, { { "file", name } });
        ASSERT_TRUE(made.handler) << made.error;
        MusicHandler& music = *made.handler;
        EXPECT_NE(nullptr, music.file);
        ASSERT_NE(nullptr, music.provider);
        EXPECT_EQ(nullptr, music.driver);
        EXPECT_EQ(0.0f, music.jump);
        // No driver yet: no clock and nothing to feed.
        EXPECT_EQ(0.0f, music.time());
        music.frame(0.5f);
        music.stop();
        EXPECT_EQ(0.0f, music.time());
        char pcm[8192];
        // The provider decodes without a driver: reading from it still yields PCM bytes.
        EXPECT_GT(music.provider->read(pcm, sizeof pcm), 0);
    }
}

TEST_F(MusicHandlerTest, RefusesMissingOrBadMusic)
{
    EXPECT_EQ("ValueNotSpecified: file", make(nullptr, {}).error);
    EXPECT_EQ("FileNotFound: gone.ogg not found", make(nullptr, { { "file", "gone.ogg" } }).error);
    EXPECT_EQ("Fatal: Couldn't open the Ogg bitstream", make(nullptr, { { "file", "text.ogg" } }).error);
}

TEST_F(MusicHandlerTest, Jump)
{
    struct Case {
        const char* text;
        float jump;
    };
    // Negative or unreadable jump texts become 0.
    const Case cases[] = {
        { "0", 0 }, { "0.5", 0.5f }, { "2.5", 2.5f }, { "-3", 0 }, { "music", 0 }, { "-1e30", 0 },
        // Beyond the music: kept, so that the clock starts there.
        { "30", 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Made made = make(nullptr, { { "file", "tune.ogg" }, { "jump", c.text } });
        ASSERT_TRUE(made.handler) << made.error;
        EXPECT_EQ(c.jump, made.handler->jump);
    }
    // Too far to count in bytes.
    for (const char* text : { "1e20", "3e38", "1e300" }) {
        SCOPED_TRACE(text);
        std::string error = make(nullptr, { { "file", "tune.ogg" }, { "jump", text } }).error;
        // The message starts with the handler's name, 'music', and then the jump as read.
        EXPECT_EQ(0u, error.find("Fatal: music: jump=")) << error;
        EXPECT_NE(std::string::npos, error.find("is too far into the music to be counted!")) << error;
    }
}

TEST_F(MusicHandlerTest, TheLastMusicIsTheDemosClock)
{
    Demo demo(0, nullptr);
    Made first = make(&demo, { { "file", "tune.ogg" } });
    ASSERT_TRUE(first.handler) << first.error;
    EXPECT_EQ(first.handler.get(), demo.music);
    Made second = make(&demo, { { "file", "tune.ogg" }, { "jump", "0.5" } });
    ASSERT_TRUE(second.handler) << second.error;
    EXPECT_EQ(second.handler.get(), demo.music);
    // A failed one leaves the clock as it was.
    EXPECT_NE("", make(&demo, { { "file", "gone.ogg" } }).error);
    EXPECT_EQ(second.handler.get(), demo.music);
    EXPECT_FLOAT_EQ(0.01f, demo.current_time());
    // A deleted handler is no longer the clock.
    second.handler.reset();
    // Deleting the handler clears demo.music, so the Demo is left with no clock rather than a
    // freed handler.
    EXPECT_EQ(nullptr, demo.music);
}

TEST_F(MusicHandlerTest, ScriptErrorsComeInTheOrderTheAttributesAreRead)
{
    // The file is opened before the jump is read, and the jump before the
    // stream is decoded.
    struct Case {
        const char* tag;
        const char* error;
    } cases[] = {
        { "<music/>", "Error at line 2 of demo script: Parameter `file=' missing" },
        { "<music jump='1e30'/>", "Error at line 2 of demo script: Parameter `file=' missing" },
        { "<music file='nothere.ogg'/>", "nothere.ogg not found" },
        { "<music file='nothere.ogg' jump='1e30'/>", "nothere.ogg not found" },
        { "<music file='tune.ogg' jump='1e30'/>", "music: jump=1e+30 is too far into the music to be counted!" },
        { "<music file='text.ogg' jump='1e30'/>", "music: jump=1e+30 is too far into the music to be counted!" },
        { "<music file='text.ogg'/>", "Couldn't open the Ogg bitstream" },
        { "<music file='tune.ogg' jump='-5'/>", "" },
    };
    std::string program = "demoplayer", windowed = "-windowed";
    char* argv[] = { &program[0], &windowed[0], nullptr };
    // A huge jump is reported only once the file is found, and it is reported before text.ogg's
    // stream fails; a jump of -5 is accepted, so that script parses cleanly.
    for (const Case& c : cases) {
        Demo demo(2, argv);
        demo.add_factory(HandlerFactory<MusicHandler>::registered_as("music"));
        EXPECT_EQ(c.error, parse_with_stand_ins(demo, std::string("<demo>\n") + c.tag + "</demo>")) << c.tag;
    }
}
