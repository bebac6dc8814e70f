/*
 * Builds the show from an XML script and plays it. parse_script feeds expat, whose callbacks
 * dispatch each element: markers record named times, timing elements go to the open effect, and
 * other elements become Events from the first matching Factory, stored in document order. The
 * first element must be <demo>; its attributes pass through the settings step (launcher or command
 * line) before its handler exists. play fixes the clock origin and runs passes that clear the
 * frame, retire ended events, start due ones and draw the running ones sorted by layer, until the
 * first event goes inactive. Exceptions from callbacks cross expat through a CBoundary and are
 * rethrown once XML_Parse returns.
 */
#include "Demo.h"

#include "DemoHandler.h"

#include "Event.h"
#include "Exception.h"
#include "Factory.h"
#include "File.h"
#include "MusicHandler.h"
#include "Number.h"
#include "ParamMap.h"
#include "Text.h"

#include "GLHeaders.h"

#include "Launcher.h"
#ifdef DEMO_WIN32
#include "LauncherSettings.h"
#include "PerformanceCounter.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Used when an element has no title attribute.
const char default_title[] = "[No title]";

// Music only drives the clock once its event has started, and until then
// the clock stands at this time.
const float clock_before_music = 0.01f;

// These three elements belong to the open effect rather than creating handlers.
bool is_timing_element(const char* element)
{
    return std::strcmp(element, "start") == 0 || std::strcmp(element, "point") == 0
        || std::strcmp(element, "end") == 0;
}

bool is(const char* element, const char* name)
{
    return std::strcmp(element, name) == 0;
}

template <typename T>
T** new_table(int size)
{
    // Allocation failure becomes a FatalException; every slot starts null.
    T** table = new (std::nothrow) T*[size];
    if (!table)
        throw new FatalException("Out of memory!");
    for (int i = 0; i < size; ++i)
        table[i] = nullptr;
    return table;
}

// Owns an expat parser for the length of one parse.
class ParserOwner {
public:
    // Creation may fail and leave parser null; parse_script checks before using it.
    ParserOwner() : parser(XML_ParserCreate(nullptr)) {}
    ~ParserOwner()
    {
        if (parser)
            XML_ParserFree(parser);
    }
    XML_Parser parser;
};

#ifdef DEMO_WIN32
// The launcher dialog's choices as settings keys. The attribute map only
// refers to its values, so they live here; the step runs once per run.
void write_launcher_settings(const LauncherSettings& record, ParamMap* settings)
{
    static char zbuffer[16];
    static char mode[16];
    settings->set("fullscreen", const_cast<char*>(record.fullscreen ? "yes" : "no"));
    std::snprintf(zbuffer, sizeof zbuffer, "%u", static_cast<unsigned>(record.zbuffer));
    if (record.mode == LauncherSettings::current_mode) {
        // The display listed no mode to choose: open in its current one.
        static char xres[16];
        static char yres[16];
        static char depth[16];
        DisplaySize size = current_display_size();
        std::snprintf(xres, sizeof xres, "%d", size.width);
        std::snprintf(yres, sizeof yres, "%d", size.height);
        std::snprintf(depth, sizeof depth, "%d", size.depth);
        settings->set("xres", xres);
        settings->set("yres", yres);
        settings->set("depth", depth);
        settings->set("zbuffer", zbuffer);
        // A visual_id from an earlier setting would otherwise survive.
        settings->remove("visual_id");
        return;
    }
    // Otherwise a resolution of 0 by 0 is written and the chosen mode's number goes under
    // visual_id.
    std::snprintf(mode, sizeof mode, "%u", static_cast<unsigned>(record.mode));
    settings->set("xres", const_cast<char*>("0"));
    settings->set("yres", const_cast<char*>("0"));
    settings->set("zbuffer", zbuffer);
    settings->set("visual_id", mode);
}
#endif

} // namespace

Demo::Demo(int argc, char** argv)
    : next_event(0), events(nullptr), event_count(0), open_effect(nullptr), frame_count(0),
      parser(nullptr), factories(nullptr), factory_count(0), markers(nullptr), music(nullptr),
      argc(argc), argv(argv), window(nullptr), sound_enabled(true),
#ifdef DEMO_WIN32
      clock_start(0), clock_frequency(1),
#endif
      observer(nullptr), error_line(0)
{
    for (Event*& entry : frame_list)
        entry = nullptr;
    // The events table comes first; if the factories table or the marker map then fails, both
    // tables are freed before rethrowing, factories being still null or allocated.
    events = new_table<Event>(max_events);
    try {
        factories = new_table<Factory>(max_factories);
        markers = new ParamMap;
    } catch (...) {
        delete[] events;
        delete[] factories;
        throw;
    }
}

Demo::~Demo()
{
    // Retired events were already deleted and nulled, so delete sees null for them.
    for (int i = 0; i < event_count; ++i) {
        delete events[i];
        events[i] = nullptr;
    }
    delete[] events;
    for (int i = 0; i < factory_count; ++i)
        delete factories[i];
    delete[] factories;
    // Marker values were malloc'd by add_marker; free_values releases them before the map goes.
    markers->free_values();
    delete markers;
}

void Demo::add_factory(Factory* factory)
{
    // The factory is owned from here on, so it is deleted even when refused.
    if (factory_count >= max_factories) {
        delete factory;
        throw new FatalException("Too many element factories!");
    }
    factories[factory_count++] = factory;
}

void Demo::throw_at_line(const char* text, int line)
{
    std::string message = "Error at line " + std::to_string(line) + " of demo script: " + text;
    throw new FatalException(message.c_str());
}

void Demo::parse_script(File* script)
{
    ParserOwner owner;
    if (!owner.parser)
        throw new FatalException("Out of memory!");
    // Kept in the member so the callbacks can read line numbers and stop the parse; cleared on
    // every exit because owner frees the parser.
    parser = owner.parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, start_element_callback, end_element);

    // The whole script is parsed in one final call.
    XML_Status status = XML_Parse(parser, static_cast<const char*>(script->get_data()),
                                  script->get_size(), 1);
    try {
        // A stored exception is rethrown before the status is checked, since a stopped parse also
        // reports an error status whose message would hide the real cause.
        boundary.rethrow();
    } catch (ValueNotSpecifiedException* e) {
        parser = nullptr;
        // Rewrapped with error_line, the line recorded by the callback that failed.
        std::string text = std::string("Parameter `") + e->get_message() + "=' missing";
        throw_at_line(text.c_str(), error_line);
    } catch (...) {
        parser = nullptr;
        throw;
    }
    if (status != XML_STATUS_OK) {
        std::string message = "Parse error at line " + std::to_string(XML_GetCurrentLineNumber(parser))
            + " of demo script: " + XML_ErrorString(XML_GetErrorCode(parser));
        parser = nullptr;
        throw new FatalException(message.c_str());
    }
    parser = nullptr;
    // A script whose elements are all markers or otherwise create no handler adds no event.
    if (event_count == 0)
        throw new FatalException("The demo script has no <demo> element!");
}

void XMLCALL Demo::start_element_callback(void* user, const char* element, const char** attributes)
{
    Demo* demo = static_cast<Demo*>(user);
    // After a failure expat may still deliver the element's end.
    if (demo->boundary.failed())
        return;
    // Expat reports the line where the tag being handled begins.
    int line = static_cast<int>(XML_GetCurrentLineNumber(demo->parser));
    // On failure the line is kept for parse_script's message and expat is stopped without
    // resuming.
    if (!demo->boundary.guard([&] { demo->start_element(element, attributes); })) {
        demo->error_line = line;
        XML_StopParser(demo->parser, XML_FALSE);
    }
}

void XMLCALL Demo::end_element(void* user, const char* element)
{
    Demo* demo = static_cast<Demo*>(user);
    if (demo->boundary.failed())
        return;
    int line = static_cast<int>(XML_GetCurrentLineNumber(demo->parser));
    bool done = demo->boundary.guard([&] {
        // A FatalException from closing an element is replaced by one carrying the line number;
        // other exceptions pass unchanged into the boundary.
        try {
            demo->end_element(element);
        } catch (FatalException* e) {
            demo->throw_at_line(e->get_message(), line);
        }
    });
    if (!done) {
        demo->error_line = line;
        XML_StopParser(demo->parser, XML_FALSE);
    }
}

void Demo::start_element(const char* element, const char** attributes)
{
    // Markers and timing elements are handled before any factory is consulted, lpp is ignored, and
    // music is dropped entirely when sound is off, so neither a handler nor the order checks run
    // for it.
    if (is(element, "marker")) {
        add_marker(element, attributes);
        return;
    }
    if (is_timing_element(element)) {
        if (!open_effect)
            throw new FatalException(element, "Time element outside effect elements!");
        open_effect->add_time_element(markers, element, attributes);
        return;
    }
    if (is(element, "lpp"))
        return;
    if (is(element, "music") && !music_wanted())
        return;
    add_handler(element, attributes);
}

// Music is skipped after "-nosound" and, on Windows, after the launcher's
// "No sound".
bool Demo::music_wanted() const
{
#ifdef DEMO_WIN32
    if (LauncherSettings::instance()->sound_device == LauncherSettings::no_sound)
        return false;
#endif
    return sound_enabled;
}

void Demo::add_marker(const char* element, const char** attributes)
{
    // time stays -1 when absent, so an explicit time="-1" is reported as missing too.
    const char* name = nullptr;
    float time = -1;
    for (const char** a = attributes; a[0]; a += 2) {
        if (is(a[0], "name"))
            name = a[1];
        else if (is(a[0], "time"))
            time = read_float(a[1]);
    }
    if (!name)
        throw new FatalException(element, "No name= attribute!");
    if (time == -1)
        throw new FatalException(element, "No time= attribute!");
    float* value = static_cast<float*>(std::malloc(sizeof(float)));
    if (!value)
        throw new FatalException("Out of memory!");
    *value = time;
    // A name given twice keeps the later time; the earlier value is freed before replacement, and
    // the new one is freed if set throws.
    std::free(markers->lookup(name));
    try {
        markers->set(name, value);
    } catch (...) {
        std::free(value);
        throw;
    }
}

void Demo::check_handler_order(const char* element)
{
    // Rules in order: no nesting inside an open effect, <demo> first and only once, and at most
    // max_events entries.
    bool is_demo = is(element, "demo");
    if (open_effect)
        throw new FatalException(element, "Nested effect elements aren't allowed.");
    if (event_count == 0 && !is_demo)
        throw new FatalException(element, "The first element of the show must be <demo>!");
    if (event_count > 0 && is_demo)
        throw new FatalException(element, "Only one <demo> element is allowed!");
    if (event_count >= max_events)
        throw new FatalException(element, "Too many elements in the demo script!");
    if (!is(element, "music"))
        return;
    // Events start strictly in document order, and the clock stands still
    // until the music starts: music held back by any later start would
    // freeze the show for ever.
    for (int i = 0; i < event_count; ++i) {
        // Example: an effect starting at 2 listed before <music> makes the music refused; one
        // starting at 0 passes.
        if (events[i]->start_time > clock_before_music)
            throw new FatalException(element, "Music must come before every element that starts later than 0!");
    }
}

void Demo::add_handler(const char* element, const char** attributes)
{
    Factory* factory = nullptr;
    // The first factory that matches, in registration order, wins.
    for (int i = 0; i < factory_count && !factory; ++i) {
        if (factories[i]->matches(element))
            factory = factories[i];
    }
    if (!factory)
        throw new FatalException(element, "No usable handler found!");
    check_handler_order(element);

    std::string title = default_title;
    std::unique_ptr<ParamMap> map(new ParamMap);
    for (const char** a = attributes; a[0]; a += 2) {
        map->set(a[0], const_cast<char*>(a[1]));
        // The title is also copied, cut to max_title characters.
        if (is(a[0], "title"))
            title.assign(a[1], std::min<size_t>(std::strlen(a[1]), max_title));
    }
    float music_start = 0;
    if (is(element, "music")) {
        for (const char** a = attributes; a[0]; a += 2) {
            if (is(a[0], "start")) {
                // Only the first start attribute counts.
                music_start = read_float(a[1]);
                break;
            }
        }
        if (music_start > clock_before_music)
            throw new FatalException(element, "Music must start at the beginning of the show!");
    }
    // Only for <demo>: the settings step fills its attribute map before its handler is created, so
    // the factory sees the chosen settings.
    if (event_count == 0)
        settings_step(map.get());

    Event* handler = create_handler(factory, element, title.c_str(), map.get());
    // The map is deleted once create returns.
    map.reset();

    if (is(element, "demo") || is(element, "music")) {
        open_effect = nullptr;
        // <demo> and <music> are open-ended (end -1, kept running by retire) and never become the
        // open effect, so time elements directly inside them are refused.
        handler->start_time = is(element, "music") ? music_start : 0;
        handler->end_time = -1;
    } else {
        open_effect = handler;
    }
    events[event_count++] = handler;
}

void Demo::end_element(const char* element)
{
    if (is(element, "demo")) {
        // An open-ended show takes the end of the last event: if that ends at 60, the demo ends at
        // 60.
        if (event_count > 0 && events[0]->end_time == -1)
            events[0]->end_time = events[event_count - 1]->end_time;
        return;
    }
    if (is_timing_element(element) || is(element, "music") || is(element, "marker") || is(element, "lpp"))
        return;
    if (!open_effect)
        return;
    // open_effect is cleared before finish, so a throwing finish leaves no effect open.
    Event* effect = open_effect;
    open_effect = nullptr;
    effect->finish();
}

Event* Demo::create_handler(Factory* factory, const char* element, const char* title, ParamMap* attributes)
{
    Event* handler = factory->create(this, title, element, attributes);
    DemoHandler* demo_handler = dynamic_cast<DemoHandler*>(handler);
    // Only the first event's handler, when a DemoHandler, supplies the window.
    if (event_count == 0 && demo_handler)
        window = demo_handler->window;
    return handler;
}

void Demo::parse_command_line(int argc, char** argv, ParamMap* settings)
{
    // Defaults, overridden by each switch in turn: "-800x600 -16" gives 800 by 600 at depth 16,
    // with zbuffer 16 and fullscreen.
    settings->set("fullscreen", const_cast<char*>("yes"));
    settings->set("xres", const_cast<char*>("640"));
    settings->set("yres", const_cast<char*>("480"));
    settings->set("depth", const_cast<char*>("32"));
    settings->set("zbuffer", const_cast<char*>("16"));

    struct Switch {
        const char* text;
        const char* key;
        const char* value;
        const char* key2;
        const char* value2;
    };
    static const Switch switches[] = {
        { "-fullscreen", "fullscreen", "yes", nullptr, nullptr },
        { "-windowed", "fullscreen", "no", nullptr, nullptr },
        { "-320x200", "xres", "320", "yres", "200" },
        { "-320x240", "xres", "320", "yres", "240" },
        { "-512x384", "xres", "512", "yres", "384" },
        { "-640x480", "xres", "640", "yres", "480" },
        { "-800x600", "xres", "800", "yres", "600" },
        { "-1024x768", "xres", "1024", "yres", "768" },
        { "-1280x960", "xres", "1280", "yres", "960" },
        { "-1280x1024", "xres", "1280", "yres", "1024" },
        { "-1400x1050", "xres", "1400", "yres", "1050" },
        { "-1600x1200", "xres", "1600", "yres", "1200" },
        { "-16", "depth", "16", nullptr, nullptr },
        { "-32", "depth", "32", nullptr, nullptr },
        { "-z16", "zbuffer", "16", nullptr, nullptr },
        { "-z24", "zbuffer", "24", nullptr, nullptr },
        { "-z32", "zbuffer", "32", nullptr, nullptr },
    };
    static const char usage[] =
        "Allowed switches:\n"
        "\n"
        "-fullscreen\tRun in fullscreen (default)\n"
        "-windowed\tRun in a window (NOT SUPPORTED)\n"
        "-640x480\tRun in 640x480 (default)\n"
        "-800x600\tRun in 800x600\n"
        "-1024x768\tRun in 1024x768\n"
        "-1280x960\tRun in 1280x960\n"
        "-1280x1024\tRun in 1280x1024\n"
        "-1400x1050\tRun in 1400x1050 (yes, it exists)\n"
        "-1600x1200\tRun in 1600x1200 (good luck)\n"
        "-16\t\tRun in 16bpp (worse quality, but might work better)\n"
        "-32\t\tRun in 32bpp (default)\n"
        "-z16\t\t16bpp Z-buffer (default)\n"
        "-z24\t\t24bpp Z-buffer (better quality if it works)\n"
        "-z32\t\t32bpp Z-buffer (even better quality if it works)\n"
        "-nosound\tRun silently\n";

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is(arg, "-nosound")) {
            sound_enabled = false;
            continue;
        }
        const Switch* found = nullptr;
        for (const Switch& candidate : switches) {
            if (is(arg, candidate.text)) {
                found = &candidate;
                break;
            }
        }
        // Any unknown argument aborts with the usage text as message.
        if (!found)
            throw new FatalException(usage);
        settings->set(found->key, const_cast<char*>(found->value));
        if (found->key2)
            settings->set(found->key2, const_cast<char*>(found->value2));
    }
}

void Demo::settings_step(ParamMap* settings)
{
#ifdef DEMO_WIN32
    // Any argument at all skips the launcher dialog.
    if (argc != 1) {
        parse_command_line(argc, argv, settings);
        return;
    }
    LauncherSettings* record = LauncherSettings::instance();
    Launcher::run(record);
    write_launcher_settings(*record, settings);
#else
    try {
        // Arguments reuse the fallback below by throwing the same NonFatalException as a failing
        // launcher.
        if (argc != 1)
            throw new NonFatalException("disabling because of command line options");
        // Kept for the whole run: the loaded libraries stay in use.
        static Launcher launcher;
        launcher.run(&argc, &argv, settings);
        // The launcher writes "sound"; "no" turns the music off before any <music> element is
        // read.
        if (std::strcmp(settings->get_string("sound"), "no") == 0)
            sound_enabled = false;
    } catch (NonFatalException* e) {
        std::fprintf(stderr, "Couldn't open GTK+ interface (%s), reverting to command line.\n",
                     e->get_message());
        // The switches then fill settings, defaults first.
        parse_command_line(argc, argv, settings);
    }
#endif
}

void Demo::play()
{
#ifdef DEMO_WIN32
    // The clock origin is taken just before the first pass.
    clock_start = performance_counter();
    clock_frequency = performance_frequency();
#else
    clock_start = std::chrono::steady_clock::now();
#endif
    run(true);
}

float Demo::current_time()
{
    // An observer, when set, overrides both the music and the system clock.
    if (observer)
        return observer->time();
    // Playing music drives the clock, 0.01 s ahead.
    if (music)
        return narrow_to_float(double(music->time()) + 0.01);
#ifdef DEMO_WIN32
    float ticks = static_cast<float>(performance_counter() - clock_start);
    return ticks / static_cast<float>(clock_frequency);
#else
    // A monotonic clock: the show must not jump when the system time is set.
    long long elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - clock_start).count();
    // Whole seconds and microseconds are split so the float sum keeps its fraction: 2 500 000 µs
    // gives 2 + 0.5.
    float seconds = static_cast<float>(elapsed / 1000000);
    long long micro = elapsed % 1000000;
    return static_cast<float>(double(seconds) + double(micro) * double(0.000001f));
#endif
}

void Demo::run(bool loop)
{
    do {
        frame_count = 0;
        // One time is read per pass, so every event in it sees the same t.
        float t = current_time();
        // The clear obeys the stencil write mask, which a mesh without a
        // halo leaves narrowed to its own bits: every bit is cleared.
        glStencilMask(~0u);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        retire(t);
        // Also ends run itself, whatever loop says.
        if (!start_due(t))
            return;
        draw(t);
    } while (loop && events[0] && events[0]->active);
}

void Demo::append_to_frame(Event* event)
{
    // Entries past max_events are dropped for this frame.
    if (frame_count < max_events)
        frame_list[frame_count++] = event;
}

void Demo::retire(float t)
{
    // Only started events, those before next_event, are examined.
    for (int i = 0; i < next_event; ++i) {
        Event* event = events[i];
        if (!event || !event->active)
            continue;
        // Running means the end has not passed or is open (-1); an event ending at 5 still draws
        // at t = 5.
        if (event->end_time >= t || event->end_time == -1) {
            append_to_frame(event);
            continue;
        }
        event->stop();
        // The first two slots are stopped but kept, only deactivated; run's loop reads events[0]
        // after retirement.
        if (i < 2) {
            event->active = false;
            continue;
        }
        delete event;
        // Nulled so later passes and the destructor skip it.
        events[i] = nullptr;
    }
}

bool Demo::start_due(float t)
{
    // Events start in table order; one not yet due holds back every later one.
    while (next_event < event_count && t >= events[next_event]->start_time) {
        Event* event = events[next_event++];
        // An event whose end passed before it could start, as start 1 and end 2 first seen at t =
        // 3, is skipped without start.
        if (!(event->end_time >= t || event->end_time == -1))
            continue;
        event->active = true;
        event->start();
        // The demo handler's start runs the whole show; once it returns,
        // this pass has nothing left to draw.
        if (!events[0] || !events[0]->active)
            return false;
        append_to_frame(event);
    }
    return true;
}

int Demo::compare_layers(const void* a, const void* b)
{
    // Ascending layers, so lower layers draw first.
    float first = (*static_cast<Event* const*>(a))->layer;
    float second = (*static_cast<Event* const*>(b))->layer;
    // A layer that is no number sorts after every number.
    bool first_nan = first != first;
    bool second_nan = second != second;
    if (first_nan || second_nan)
        return first_nan == second_nan ? 0 : (first_nan ? 1 : -1);
    if (first < second)
        return -1;
    if (first > second)
        return 1;
    return 0;
}

void Demo::draw(float t)
{
    if (frame_count == 0)
        return;
    // qsort is not stable, so events on one layer may draw in any order.
    std::qsort(frame_list, static_cast<size_t>(frame_count), sizeof(Event*), compare_layers);
    for (int i = 0; i < frame_count; ++i) {
        Event* event = frame_list[i];
        // Progress runs 0 to 1 over the event: start 2, end 6 and t = 3 give 0.25.
        event->frame((t - event->start_time) / (event->end_time - event->start_time));
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // After the effects, projection and modelview are reset to a 53 degree perspective at 4:3 with
    // near plane 1 and far plane 500.
    gluPerspective(53.0, double(4.0f / 3.0f), 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
