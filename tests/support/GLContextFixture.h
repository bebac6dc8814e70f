#ifndef TEST_GLCONTEXTFIXTURE_H
#define TEST_GLCONTEXTFIXTURE_H

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

struct GLXWindowState;

// A small double-buffered GLX window on $DISPLAY with its context current,
// for tests of GL code. Pixels are read from the back buffer, so nothing
// on the screen (or its absence) matters.
class GLContextFixture : public testing::Test {
protected:
    static const int size = 256;  // the window is size x size

    void SetUp() override;
    void TearDown() override;

    // RGB of the window's pixel (x, y), y counted from the top.
    std::vector<unsigned char> pixel(int x, int y);

    // Level 0 of the bound 2D texture in the given format, rows tightly packed.
    std::vector<unsigned char> texture_image(GLenum format, int channels, int level = 0);
    GLint texture_level_parameter(GLenum name, int level = 0);

private:
    // Xlib's macros (None, Bool, Status) clash with GoogleTest: kept out of here.
    std::shared_ptr<GLXWindowState> x;
};

#endif
