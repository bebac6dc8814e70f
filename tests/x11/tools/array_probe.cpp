// Plays demo.dat from the current directory at the given show times, with
// the program's elements and one test element, "stalearrays", that draws a
// textured triangle, element by element, from client arrays it frees right
// after the draw; it sets only vertices (and the array it is told to), so
// it fetches whatever texture coordinates are left enabled. Its `array`
// attribute says which array it leaves enabled, pointing at the freed
// memory: "normal", "colour" or "none". With units='2' it textures on
// units 0 and 1, so that any GL fetches unit 1's coordinates too. Run
// under valgrind by the array test to see whether anything drawn later
// reads such memory.
//
//   array_probe TIME...
#include "Demo.h"
#include "Event.h"
#include "Exception.h"
#include "Factory.h"
#include "File.h"
#include "GLHeaders.h"
#include "GLWindow.h"
#include "ParamMap.h"
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class StaleArrays : public Event {
public:
    StaleArrays(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr), array(attributes->get_string("array")),
          units(attributes->has("units") ? attributes->get_int("units") : 1), name(0)
    {
        const unsigned char grey[4] = { 128, 128, 128, 255 };
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    }
    ~StaleArrays() override { glDeleteTextures(1, &name); }

    void frame(float) override
    {
        const float triangle[] = { -1, -1, -20, 1, -1, -20, 0, 1, -20 };
        float* vertices = static_cast<float*>(std::malloc(sizeof triangle));
        float* extra = static_cast<float*>(std::calloc(12, sizeof(float)));
        std::memcpy(vertices, triangle, sizeof triangle);
        if (units == 2) {
            glActiveTexture(GL_TEXTURE1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, name);
            glActiveTexture(GL_TEXTURE0);
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
        glVertexPointer(3, GL_FLOAT, 0, vertices);
        glEnableClientState(GL_VERTEX_ARRAY);
        GLenum left = 0;
        if (array == "normal") {
            glNormalPointer(GL_FLOAT, 0, extra);
            left = GL_NORMAL_ARRAY;
        } else if (array == "colour") {
            glColorPointer(3, GL_FLOAT, 0, extra);
            left = GL_COLOR_ARRAY;
        }
        if (left)
            glEnableClientState(left);
        // Element by element: GL fetches every enabled array for each.
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i)
            glArrayElement(i);
        glEnd();
        glDisableClientState(GL_VERTEX_ARRAY);
        if (units == 2) {
            glActiveTexture(GL_TEXTURE1);
            glDisable(GL_TEXTURE_2D);
            glActiveTexture(GL_TEXTURE0);
        }
        std::free(vertices);
        std::free(extra);
    }

    std::string array;
    int units;
    GLuint name;
};

class Times : public DemoObserver {
public:
    Times(Demo& demo, std::vector<float> times) : demo(demo), times(std::move(times)) {}
    float time() override
    {
        float t = next < times.size() ? times[next] : times.back();
        ++next;
        return t;
    }
    void frame_drawn() override
    {
        if (next >= times.size())
            demo.window->quit = true;
    }

    Demo& demo;
    std::vector<float> times;
    size_t next = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<float> times(1, 0.0f);
    for (int i = 1; i < argc; ++i)
        times.push_back(float(std::atof(argv[i])));
    char program[] = "demoplayer", windowed[] = "-windowed", size[] = "-640x480", nosound[] = "-nosound";
    char* args[] = { program, windowed, size, nosound, nullptr };
    try {
        Demo demo(4, args);
        register_factories(&demo);
        demo.add_factory(HandlerFactory<StaleArrays>::registered_as("stalearrays"));
        std::unique_ptr<File> script(File::open("demo.xml"));
        demo.parse_script(script.get());
        script.reset();
        Times clock(demo, times);
        demo.observer = &clock;
        demo.play();
    } catch (Exception* e) {
        std::fprintf(stderr, "array_probe: %s\n", e->get_message());
        return 1;
    }
    return 0;
}
