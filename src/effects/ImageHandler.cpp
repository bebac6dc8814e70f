/*
 * Draws one texture, taken with get_texture when built and given back with release_texture when
 * destroyed, as a blended quad on a 2D overlay. Seven curves set its place, size and alpha every
 * frame.
 */
#include "ImageHandler.h"

#include "GLHeaders.h"
#include "ParamMap.h"
#include "Texture.h"

ImageHandler::ImageHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "xcsize:ycsize:xpos:ypos:xsize:ysize:alpha"),
      picture_texture(get_texture(attributes->get_string("file")))
{
}

ImageHandler::~ImageHandler()
{
    release_texture(picture_texture);
    picture_texture = nullptr;
}

void ImageHandler::frame(float progress)
{
    float alpha = value("alpha", progress);
    // An alpha of 0 or below draws nothing.
    if (alpha <= 0)
        return;
    float xcsize = value("xcsize", progress);
    float ycsize = value("ycsize", progress);
    float xpos = value("xpos", progress);
    float ypos = value("ypos", progress);
    float xsize = value("xsize", progress);
    float ysize = value("ysize", progress);
    // xcsize and ycsize grow the quad about (xpos, ypos); xsize and ysize
    // grow it to the right and downwards only.
    float left = xpos - xcsize * 0.5f;
    float top = ypos - ycsize * 0.5f;
    float right = left + (xcsize + xsize);
    float bottom = top + (ycsize + ysize);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With the unit-square projection below, this shrinks x by 0.75: the screen is 4/3 units wide,
    // so on a 4:3 screen a unit of x is as long as a unit of y.
    glScalef(0.75f, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // y grows downwards from the top left.
    glOrtho(0, 1, 1, 0, 0, 1);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    picture_texture->bind();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, alpha);
    // To the edge texel, so the picture's border does not fade into black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(left, top, 0);
    glTexCoord2f(0, 1);
    glVertex3f(left, bottom, 0);
    glTexCoord2f(1, 1);
    glVertex3f(right, bottom, 0);
    glTexCoord2f(1, 0);
    glVertex3f(right, top, 0);
    glEnd();

    // The bound texture is left wrapping with GL_REPEAT after the draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
