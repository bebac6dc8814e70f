#ifndef TEST_SCRIPTFIXTURE_H
#define TEST_SCRIPTFIXTURE_H

#include "Event.h"

#include <string>
#include <vector>

class Demo;
class ParamMap;

// A handler that records what the timeline does to it. Its curve is
// "alpha"; it needs a "curve" attribute like every effect with curves.
class RecordingEvent : public Event {
public:
    RecordingEvent(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~RecordingEvent() override;
    void start() override;
    void frame(float progress) override;
    void stop() override;

    std::string name;
    static std::vector<std::string> log;
};

// A handler without curves, standing in for "demo" and "music" where no
// window or sound device is wanted.
class PlainEvent : public Event {
public:
    PlainEvent(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~PlainEvent() override;
    static std::vector<std::string> titles;
};

// Registers stand-ins: "demo" and "music" as PlainEvent, "image" and
// "text" as RecordingEvent.
void register_stand_ins(Demo* demo);

// Parses script text with the stand-ins and the given switches; returns
// the message of the exception that stopped it, or "" on success.
std::string parse_with_stand_ins(Demo& demo, const std::string& script);

#endif
