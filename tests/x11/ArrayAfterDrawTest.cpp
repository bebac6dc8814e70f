#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string white_png()
{
    PNGOptions options;
    return encode_png(8, 8, options, std::vector<unsigned>(8 * 8 * 3, 255));
}

const char* stream = "<particlepath texture='w.png' curve='line' size='0.2' speed='0.5' radius='0.5' numparticles='40'"
                     " uniform='yes' layer='0'><start time='0' x='-3' y='-1' z='-10' alpha='1'/>"
                     "<end time='1' x='3' y='1' z='-12'/></particlepath>";

// Errors valgrind found in array_probe playing the script at the times;
// -1 when the run itself failed.
// A square facing the viewer, with texture coordinates.
const char* square_model = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                           "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

int valgrind_errors(const std::string& script, const std::string& times, std::string& log)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='arrays'>" + script + "</demo>" }, { "w.png", white_png() },
                             { "square.obj", square_model } });
    // softpipe: the rasteriser is plain C, so valgrind sees every fetch.
    std::string command = "GALLIUM_DRIVER=softpipe timeout 600 valgrind --error-exitcode=0 --undef-value-errors=no"
                          " --leak-check=no --suppressions=" VALGRIND_SUPPRESSIONS " --log-file=valgrind.log " ARRAY_PROBE_PATH " " + times + " 2>probe.log";
    int status = std::system(command.c_str());
    log = read_file("valgrind.log") + read_file("probe.log");
    if (status != 0)
        return -1;
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("ERROR SUMMARY: ([0-9]+) errors")))
        return -1;
    return std::stoi(m[1]);
}

class ArrayAfterDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef DEMO_TEST_SANITIZED
        GTEST_SKIP() << "valgrind does not run sanitized programs";
#endif
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
        if (std::system("valgrind --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "valgrind is not installed (scripts/install-deps.sh installs it)";
    }
    TempDir dir;
};

} // namespace

TEST_F(ArrayAfterDraw, ValgrindSeesAStaleArrayThatIsRead)
{
    // The colour array is nobody's to switch off: left enabled on freed
    // memory, the particle batch reads it. This shows the run can see it.
    std::string log;
    int errors = valgrind_errors("<stalearrays array='colour' layer='-1'><start time='0'/><end time='3'/></stalearrays>"
                                 + std::string(stream),
                                 "0.3 0.6", log);
    EXPECT_GT(errors, 0) << log;
    EXPECT_NE(std::string::npos, log.find("Invalid read")) << log;
}

TEST_F(ArrayAfterDraw, LaterDrawsReadNoArrayLeftBehind)
{
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        // A normal array left on freed memory before the particles draw.
        { "normal array before the stream",
          "<stalearrays array='normal' layer='-1'><start time='0'/><end time='3'/></stalearrays>" + std::string(stream) },
        // The stream (third element, deleted after its end; the last one
        // keeps the show going) followed by draws that fetch every enabled
        // array but set only vertices.
        { "vertex draw after the stream is gone",
          "<stalearrays array='none' layer='1'><start time='0'/><end time='3'/></stalearrays>" + std::string(stream)
              + "<stalearrays array='none' layer='2'><start time='0'/><end time='3'/></stalearrays>" },
        // A model on two texture units ends (third element: deleted after
        // its end) while the stream and a draw textured on both units go
        // on. A unit-1 array the model left on is read by the two-unit draw
        // once the model is gone, on any GL; by the stream (160 corners
        // against the model's few) only where GL fetches the coordinates of
        // a unit that is off, which GL need not do (Mesa 22.3 does, in
        // glArrayElement, with softpipe as with llvmpipe).
        { "stream and two-unit draw after a two-texture model is gone",
          "<stalearrays array='none' layer='-2'><start time='0'/><end time='3'/></stalearrays>"
          "<stalearrays array='none' layer='-2'><start time='0'/><end time='3'/></stalearrays>"
          "<objmodel file='square.obj' texture0='w.png' texture1='w.png' texstr0='0.5' mode='interpolate'"
          " curve='linear' layer='-1'><start time='0' xrot='0' yrot='0' zrot='0' xpos='0' ypos='0' zpos='-8' scale='1'"
          " red='1' green='1' blue='1' user1='0' user2='0' user3='0' user4='0'"
          " alpha='1'/><end time='1'/></objmodel>"
          "<stalearrays array='none' units='2' layer='1'><start time='0'/><end time='3'/></stalearrays>"
              + std::string(stream) },
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(0, valgrind_errors(c.script, "0.3 0.6 1.5 2", log)) << c.what << "\n" << log;
    }
}
