#include "AudioDriver.h"

#include "DirectSoundAudioDriver.h"

// The Windows build always plays through DirectSound.
AudioDriver* create_audio_driver(AudioProvider* provider, float start_seconds, Demo* demo)
{
    return new DirectSoundAudioDriver(provider, start_seconds, demo);
}
