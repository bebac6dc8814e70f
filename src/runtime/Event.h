#ifndef DEMO_EVENT_H
#define DEMO_EVENT_H

class Demo;
class ParamMap;

// Base of every script element's handler: times, layer, title, curves.
class Event {
public:
    Event(Demo* demo, const char* title, const char* element, ParamMap* attributes,
          const char* curve_names);
    virtual ~Event();
    virtual void start() {}
    virtual void frame(float progress) { (void)progress; }
    virtual void stop() {}

    // A start, point or end child of the open element; attributes come in
    // name/value pairs ending with a null entry, as the XML parser gives them.
    void add_time_element(ParamMap* markers, const char* element, const char** attributes);
    static float parse_time(ParamMap* markers, const char* text);
    void finish();
    float value(const char* curve, float x);

    float start_time;
    float end_time;
    float layer;
    ParamMap* curves;
    char* title;
    bool active;
    Demo* demo;

private:
    void create_curves(const char* element, ParamMap* attributes, const char* curve_names);
    void delete_curves();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

#endif
