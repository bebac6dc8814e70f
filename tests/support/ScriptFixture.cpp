/*
 * Defines two Event subclasses, register_stand_ins to register them for element names, and a
 * helper that parses a script string with them. RecordingEvent appends its start, frame and stop
 * calls and its deletion to a static log, and PlainEvent appends its title to a static list. Both
 * lists are shared across tests and are never cleared here.
 */
#include "ScriptFixture.h"

#include "Demo.h"
#include "Exception.h"
#include "Factory.h"
#include "File.h"
#include "ParamMap.h"

#include <cstdio>
#include <memory>

std::vector<std::string> RecordingEvent::log;
std::vector<std::string> PlainEvent::titles;

// Passes "alpha" as the curve name to Event; PlainEvent passes nullptr and so has no curve.
RecordingEvent::RecordingEvent(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "alpha"), name(title)
{
}

RecordingEvent::~RecordingEvent()
{
    log.push_back("delete " + name);
}

void RecordingEvent::start()
{
    log.push_back("start " + name);
}

void RecordingEvent::frame(float progress)
{
    char text[64];
    // Progress is printed to three decimals so log lines compare exactly; e.g. 0.5 gives "frame
    // intro 0.500".
    std::snprintf(text, sizeof text, "frame %s %.3f", name.c_str(), progress);
    log.push_back(text);
}

void RecordingEvent::stop()
{
    log.push_back("stop " + name);
}

PlainEvent::PlainEvent(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, nullptr)
{
    titles.push_back(title);
}

PlainEvent::~PlainEvent() {}

void register_stand_ins(Demo* demo)
{
    // Factories are added to the given demo under these element names.
    demo->add_factory(HandlerFactory<PlainEvent>::registered_as("demo"));
    demo->add_factory(HandlerFactory<PlainEvent>::registered_as("music"));
    demo->add_factory(HandlerFactory<RecordingEvent>::registered_as("image"));
    demo->add_factory(HandlerFactory<RecordingEvent>::registered_as("text"));
}

namespace {

class TextFile : public File {
public:
    explicit TextFile(const std::string& text) : text(text) {}
    const void* get_data() override { return text.data(); }
    int get_size() override { return static_cast<int>(text.size()); }

private:
    std::string text;
};

} // namespace

std::string parse_with_stand_ins(Demo& demo, const std::string& script)
{
    register_stand_ins(&demo);
    TextFile file(script);
    // Parse errors are thrown as Exception pointers; only the message is kept.
    try {
        demo.parse_script(&file);
    } catch (Exception* e) {
        return e->get_message();
    }
    // An empty string means the script parsed without error.
    return "";
}
