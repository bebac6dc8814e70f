/*
 * Makes one TextLine per '|'-separated piece of the text attribute, all from one opened font file,
 * and draws them stacked each frame. The lines and the file are owned here; release deletes both,
 * from the destructor and when building fails.
 */
#include "FontHandler.h"

#include "Exception.h"
#include "File.h"
#include "ParamMap.h"
#include "TextLine.h"

#include <cstring>
#include <string>

FontHandler::FontHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "xpos:ypos:red:green:blue:alpha"), font_file(nullptr),
      linedistance(0.15f), line_count(0), additive(false)
{
    // Every slot starts null, so release can delete all 128 after a build that threw partway.
    for (TextLine*& line : lines)
        line = nullptr;
    try {
        build(element, attributes);
    } catch (...) {
        release();
        throw;
    }
}

void FontHandler::build(const char* element, ParamMap* attributes)
{
    int size = attributes->has("size") ? attributes->get_int("size") : 24;
    if (attributes->has("linedistance"))
        linedistance = attributes->get_float("linedistance");
    font_file = File::open(attributes->get_string("font"));
    if (attributes->has("blend")) {
        const char* blend = attributes->get_string("blend");
        if (std::strcmp(blend, "add") == 0)
            additive = true;
        else if (std::strcmp(blend, "blend") != 0)
            throw new FatalException(element, "blend= must be `blend' or `add'!");
    }
    std::string text = attributes->get_string("text");
    size_t begin = 0;
    // Example: "ab||cd" gives "ab", an empty piece that is skipped, then "cd", after which begin
    // passes the end and the loop stops; a trailing '|' adds nothing.
    while (begin <= text.size()) {
        size_t end = text.find('|', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin) {
            if (line_count >= max_lines)
                throw new FatalException(element, "Too many lines of text (at most 128)!");
            std::string piece = text.substr(begin, end - begin);
            lines[line_count] = new TextLine(font_file, piece.c_str(), size);
            ++line_count;
        }
        begin = end + 1;
    }
}

void FontHandler::release()
{
    for (TextLine*& line : lines) {
        // Lines are deleted before the font file they were built from.
        delete line;
        line = nullptr;
    }
    delete font_file;
    font_file = nullptr;
}

FontHandler::~FontHandler()
{
    release();
}

void FontHandler::frame(float progress)
{
    for (int i = 0; i < line_count; ++i) {
        float x = value("xpos", progress);
        // Line i sits i linedistances below ypos; all lines share the same curve values.
        float y = value("ypos", progress) + i * linedistance;
        lines[i]->draw(x, y, value("red", progress), value("green", progress), value("blue", progress),
                       value("alpha", progress), additive);
    }
}
