#ifndef DEMO_IMAGEHANDLER_H
#define DEMO_IMAGEHANDLER_H

#include "Event.h"

class texture;

// The "image" element: one picture on a quad that curves place, size and fade.
class ImageHandler : public Event {
public:
    ImageHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~ImageHandler() override;
    void frame(float progress) override;

    texture* picture_texture;
};

#endif
