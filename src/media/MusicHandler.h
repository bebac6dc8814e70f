#ifndef DEMO_MUSICHANDLER_H
#define DEMO_MUSICHANDLER_H

#include "Event.h"

class AudioDriver;
class AudioProvider;
class File;

// The "music" element: decodes its Ogg Vorbis stream and, while it plays,
// is the show's clock.
class MusicHandler : public Event {
public:
    MusicHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~MusicHandler() override;
    void start() override;
    void frame(float progress) override;
    void stop() override;

    // Play position in seconds; 0 while no driver runs.
    float time();

    File* file;
    AudioProvider* provider;
    AudioDriver* driver;
    float jump;
};

#endif
