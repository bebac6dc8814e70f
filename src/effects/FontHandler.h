#ifndef DEMO_FONTHANDLER_H
#define DEMO_FONTHANDLER_H

#include "Event.h"

class File;
class TextLine;

// The "text" element: lines of text placed, coloured and faded by curves.
class FontHandler : public Event {
public:
    static const int max_lines = 128;

    FontHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~FontHandler() override;
    void frame(float progress) override;

    File* font_file;
    TextLine* lines[max_lines];
    float linedistance;
    int line_count;
    bool additive;

private:
    void build(const char* element, ParamMap* attributes);
    void release();
};

#endif
