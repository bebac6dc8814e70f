#include "MusicHandler.h"

#include "AudioDriver.h"
#include "Demo.h"
#include "Exception.h"
#include "File.h"
#include "OggVorbisAudioProvider.h"
#include "ParamMap.h"

#include <cstdio>
#include <memory>

namespace {

// Negative (or not a number) is taken as 0; too far to count in bytes is
// refused.
float read_jump(const char* element, ParamMap* attributes)
{
    float jump = attributes->has("jump") ? attributes->get_float("jump") : 0;
    if (!(jump > 0))
        return 0;
    if (AudioDriver::start_bytes(jump) < 0) {
        char text[256];
        std::snprintf(text, sizeof text, "jump=%g is too far into the music to be counted!", double(jump));
        throw new FatalException(element, text);
    }
    return jump;
}

} // namespace

MusicHandler::MusicHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, nullptr),
      file(nullptr), provider(nullptr), driver(nullptr), jump(0)
{
    std::unique_ptr<File> music(File::open(attributes->get_string("file")));
    jump = read_jump(element, attributes);
    file = music.get();
    // The provider takes the file, also when it throws.
    provider = new OggVorbisAudioProvider(music.release(), jump);
    if (demo)
        demo->music = this;
}

MusicHandler::~MusicHandler()
{
    // A driver still running would outlive the provider it reads.
    stop();
    if (demo && demo->music == this)
        demo->music = nullptr;
    delete provider;
    provider = nullptr;
    file = nullptr;
}

void MusicHandler::start()
{
    stop();
    driver = create_audio_driver(provider, jump, demo);
}

void MusicHandler::frame(float)
{
    if (driver)
        driver->update();
}

void MusicHandler::stop()
{
    delete driver;
    driver = nullptr;
}

float MusicHandler::time()
{
    return driver ? driver->time() : 0;
}
