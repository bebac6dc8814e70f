#ifndef TEST_SHOWFIXTURE_H
#define TEST_SHOWFIXTURE_H

#include <gtest/gtest.h>

#include "Demo.h"
#include "PackWriter.h"
#include "TempDir.h"

#include <memory>
#include <string>
#include <vector>

// A frame read back from the back buffer before the swap: RGB rows from the
// bottom of the viewport up.
struct FrameGrab {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // The pixel at x from the left and y from the top, as 0xRRGGBB.
    unsigned at(int x, int y) const;
    // The same at fractions of the width and height (0..1, y from the top).
    unsigned at_fraction(double fx, double fy) const;
};

// Drives the show's clock from a list of times (one per frame; the first
// is the clock read when playing begins) and keeps each frame. After the
// last time the viewer quits.
class ScriptedRun : public DemoObserver {
public:
    ScriptedRun(Demo& demo, std::vector<float> times);
    float time() override;
    void frame_drawn() override;

    Demo& demo;
    std::vector<float> times;
    size_t next = 0;
    std::vector<FrameGrab> frames;
};

// Plays scripts in a real window (640x480 unless said otherwise) in a fresh
// directory, from packs the test writes.
class ShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes demo.dat from the entries (demo.xml among them) and parses it
    // with the program's own element registry; false after an error.
    bool load(const std::vector<PackEntry>& entries, const std::vector<std::string>& switches = { "-windowed", "-640x480", "-nosound" });
    // Registers the test's own elements after the program's.
    virtual void add_factories(Demo*) {}
    // Plays the show at the given times; returns the frames.
    const std::vector<FrameGrab>& play(std::vector<float> times);

    TempDir dir;
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::unique_ptr<Demo> demo;
    std::unique_ptr<ScriptedRun> run;
    std::string error;
};

// 0xRRGGBB channels within tolerance of each other.
::testing::AssertionResult colour_near(unsigned expected, unsigned actual, int tolerance = 3);

#endif
