#ifndef DEMO_DEMO_H
#define DEMO_DEMO_H

#include "CBoundary.h"

#include <chrono>
#include <expat.h>

class Event;
class Factory;
class File;
class GLWindow;
class MusicHandler;
class ParamMap;

// Seams for tests: a clock the test drives, and a look at each frame
// before its buffers are swapped. The shipped program sets neither.
class DemoObserver {
public:
    virtual ~DemoObserver() {}
    // Show time for the next frame, replacing the music and wall clocks.
    virtual float time() = 0;
    // The frame has been drawn into the back buffer.
    virtual void frame_drawn() = 0;
};

// The timeline owner: handlers in document order, the element registry,
// the markers, the clock and the frame loop.
class Demo {
public:
    static const int max_events = 256;
    static const int max_factories = 256;
    static const int max_title = 255;

    Demo(int argc, char** argv);
    ~Demo();

    void add_factory(Factory* factory);
    void parse_script(File* script);
    static void XMLCALL start_element_callback(void* user, const char* element, const char** attributes);
    static void XMLCALL end_element(void* user, const char* element);

    // Writes the default settings and applies the switches.
    void parse_command_line(int argc, char** argv, ParamMap* settings);

    void play();
    void run(bool loop);
    static int compare_layers(const void* a, const void* b);
    float current_time();

    int next_event;
    Event** events;
    int event_count;
    Event* open_effect;
    Event* frame_list[max_events];
    int frame_count;
    XML_Parser parser;
    Factory** factories;
    int factory_count;
    ParamMap* markers;
    MusicHandler* music;
    int argc;
    char** argv;
    GLWindow* window;
    bool sound_enabled;
#ifdef DEMO_WIN32
    // Performance-counter value when play began, and ticks per second.
    long long clock_start;
    long long clock_frequency;
#else
    std::chrono::steady_clock::time_point clock_start;
#endif

    DemoObserver* observer;

private:
    void start_element(const char* element, const char** attributes);
    void end_element(const char* element);
    void add_marker(const char* element, const char** attributes);
    void add_handler(const char* element, const char** attributes);
    Event* create_handler(Factory* factory, const char* element, const char* title, ParamMap* attributes);
    void check_handler_order(const char* element);
    void settings_step(ParamMap* settings);
    bool music_wanted() const;
    void retire(float t);
    bool start_due(float t);
    void append_to_frame(Event* event);
    void draw(float t);
    [[noreturn]] void throw_at_line(const char* text, int line);

    CBoundary boundary;
    int error_line;

    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;
};

#endif
