#ifndef DEMO_DIRECTSOUNDAUDIODRIVER_H
#define DEMO_DIRECTSOUNDAUDIODRIVER_H

#include "AudioDriver.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

// How the driver reaches DirectSound, so that tests can script the device:
// everything after DirectSoundCreate goes through the COM objects it returns.
struct DirectSoundSystemCalls {
    HMODULE (*load_library)(const char* name);
    FARPROC (*find_function)(HMODULE module, const char* name);
};

// LoadLibraryA and GetProcAddress.
extern const DirectSoundSystemCalls direct_sound_system_calls;

// Plays an AudioProvider through DirectSound from a looping one-second ring
// that each update refills behind the play cursor, without waiting for the
// device. The play cursor's advance is the show's clock; after the music
// the ring plays silence, and the clock runs on with it.
class DirectSoundAudioDriver : public AudioDriver {
public:
    static constexpr DWORD ring_size = bytes_per_second;
    // Requests this small are left for a later update.
    static constexpr int read_threshold = 4096;
    // A lost ring is restored and locked again once per update.
    static constexpr int lock_attempts = 2;

    // The calls create_audio_driver gives its drivers.
    static const DirectSoundSystemCalls* system_calls;

    DirectSoundAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo);
    DirectSoundAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo,
                           const DirectSoundSystemCalls* calls);
    ~DirectSoundAudioDriver() override;
    bool update() override;
    float time() override;

    IDirectSound* direct_sound;
    IDirectSoundBuffer* primary;
    IDirectSoundBuffer* secondary;
    DWORD last_play_cursor;
    long long played;
    DWORD write_position;
    char staging[ring_size];

private:
    void open_device(const DirectSoundSystemCalls* calls, HWND window);
    void create_buffers();
    void queue_first_second();
    int fill(char* buffer, int length);
    void release();

    DirectSoundAudioDriver(const DirectSoundAudioDriver&) = delete;
    DirectSoundAudioDriver& operator=(const DirectSoundAudioDriver&) = delete;
};

#endif
