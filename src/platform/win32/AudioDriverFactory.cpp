#include "AudioDriver.h"

#include "Exception.h"

// The DirectSound driver belongs to the Windows program, which is not part
// of this build yet; until it is, music cannot play here.
AudioDriver* create_audio_driver(AudioProvider*, float, Demo*)
{
    throw new FatalException("DirectSound", "This build has no sound driver.");
}
