/*
 * Plays music through DirectSound. The constructor loads dsound.dll through the given calls, opens
 * the device exclusively, sets the primary buffer to 16-bit stereo PCM, creates a one-second
 * looping ring, fills it and starts it. Each update measures how far the play cursor moved, locks
 * the span from write_position up to the cursor, refills it from the provider through staging, and
 * adds the cursor's advance to played, which time() turns into seconds.
 */
#include "DirectSoundAudioDriver.h"

#include "AudioProvider.h"
#include "Exception.h"
#include "SoundTarget.h"

#include <algorithm>
#include <cstring>

namespace {

HMODULE real_load_library(const char* name)
{
    return LoadLibraryA(name);
}

FARPROC real_find_function(HMODULE module, const char* name)
{
    return GetProcAddress(module, name);
}

typedef HRESULT(WINAPI* DirectSoundCreateFunction)(LPCGUID device, LPDIRECTSOUND* object, LPUNKNOWN outer);

const char* const context = "DirectSound";

// Every failed step throws a FatalException tagged with the DirectSound context and the step's
// name.
[[noreturn]] void fail(const char* step)
{
    throw new FatalException(context, step);
}

void check(HRESULT result, const char* step)
{
    if (result != DS_OK)
        fail(step);
}

WAVEFORMATEX pcm_format()
{
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = AudioDriver::frames_per_second;
    format.nAvgBytesPerSec = AudioDriver::bytes_per_second;
    format.nBlockAlign = AudioDriver::bytes_per_frame;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

// The older form of the description, which every DirectSound accepts. Its
// size is the one this build lays out: 20 bytes in 32 bits, 24 in 64.
DSBUFFERDESC buffer_description(DWORD flags, DWORD bytes, WAVEFORMATEX* format)
{
    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof(DSBUFFERDESC1);
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    return description;
}

// A locked part of the ring, unlocked exactly as locked on every path.
class RingLock {
public:
    explicit RingLock(IDirectSoundBuffer* buffer)
        : first(nullptr), first_length(0), second(nullptr), second_length(0), buffer(buffer), locked(false)
    {
    }
    ~RingLock()
    {
        if (locked)
            buffer->Unlock(first, first_length, second, second_length);
    }

    // One region only, or up to two when the part wraps past the ring's end.
    bool lock(DWORD offset, DWORD length, bool two_regions)
    {
        HRESULT result = two_regions
            ? buffer->Lock(offset, length, &first, &first_length, &second, &second_length, 0)
            : buffer->Lock(offset, length, &first, &first_length, nullptr, nullptr, 0);
        locked = result == DS_OK;
        if (!locked)
            return false;
        // A region that DirectSound leaves NULL counts as empty, so length() and copy() never
        // touch it.
        if (!first)
            first_length = 0;
        if (!second)
            second_length = 0;
        return true;
    }

    int length() const { return static_cast<int>(first_length + second_length); }

    // The first count bytes of source, region by region.
    void copy(const char* source, int count)
    {
        DWORD bytes = static_cast<DWORD>(count);
        // Bytes beyond the first region go to the start of the second; the caller keeps count
        // within length().
        DWORD into_first = std::min(bytes, first_length);
        std::memcpy(first, source, into_first);
        if (bytes > into_first)
            std::memcpy(second, source + into_first, bytes - into_first);
    }

    void* first;
    DWORD first_length;
    void* second;
    DWORD second_length;

private:
    IDirectSoundBuffer* buffer;
    bool locked;

    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;
};

} // namespace

const DirectSoundSystemCalls direct_sound_system_calls = { real_load_library, real_find_function };

const DirectSoundSystemCalls* DirectSoundAudioDriver::system_calls = &direct_sound_system_calls;

DirectSoundAudioDriver::DirectSoundAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo)
    : DirectSoundAudioDriver(provider, start_seconds, demo, system_calls)
{
}

DirectSoundAudioDriver::DirectSoundAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo,
                                               const DirectSoundSystemCalls* calls)
    : direct_sound(nullptr), primary(nullptr), secondary(nullptr), last_play_cursor(0), played(0),
      write_position(0)
{
    this->provider = provider;
    HWND window = sound_window(demo);
    // played starts at the start offset in bytes, so time() counts from there; a negative result
    // is rejected.
    played = start_bytes(start_seconds);
    if (played < 0)
        throw new FatalException("The music's start offset is too large to count!");
    // The device is opened exclusively: a failed start must let it go.
    try {
        // These steps must run in this order. Each one stores its object before the next call is
        // checked, so release() in the handler frees whatever already exists.
        open_device(calls, window);
        create_buffers();
        queue_first_second();
        check(secondary->SetCurrentPosition(0), "SetCurrentPosition");
        check(secondary->Play(0, 0, DSBPLAY_LOOPING), "Play");
    } catch (...) {
        release();
        throw;
    }
}

DirectSoundAudioDriver::~DirectSoundAudioDriver()
{
    // Releasing the ring stops it; dsound.dll stays loaded.
    release();
}

void DirectSoundAudioDriver::release()
{
    if (primary)
        primary->Release();
    primary = nullptr;
    if (secondary)
        secondary->Release();
    secondary = nullptr;
    if (direct_sound)
        direct_sound->Release();
    direct_sound = nullptr;
}

void DirectSoundAudioDriver::open_device(const DirectSoundSystemCalls* calls, HWND window)
{
    HMODULE library = calls->load_library("dsound.dll");
    if (!library)
        fail("Error in loading dsound.dll");
    FARPROC found = calls->find_function(library, "DirectSoundCreate");
    if (!found)
        fail("Error in finding DirectSoundCreate");
    DirectSoundCreateFunction create = reinterpret_cast<DirectSoundCreateFunction>(reinterpret_cast<void*>(found));
    IDirectSound* device = nullptr;
    check(create(sound_device(), &device, nullptr), "DirectSoundCreate");
    // The device is stored before SetCooperativeLevel is checked, so a refused level still
    // releases it.
    direct_sound = device;
    check(direct_sound->SetCooperativeLevel(window, DSSCL_EXCLUSIVE), "SetCooperativeLevel");
}

void DirectSoundAudioDriver::create_buffers()
{
    WAVEFORMATEX format = pcm_format();
    DSBUFFERDESC description = buffer_description(DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS, 0, nullptr);
    IDirectSoundBuffer* buffer = nullptr;
    check(direct_sound->CreateSoundBuffer(&description, &buffer, nullptr), "Create primary buffer");
    primary = buffer;
    check(primary->SetFormat(&format), "SetFormat");

    description = buffer_description(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, ring_size, &format);
    buffer = nullptr;
    check(direct_sound->CreateSoundBuffer(&description, &buffer, nullptr), "Create secondary buffer");
    secondary = buffer;
}

// Silence, then as much of the music as one second holds.
void DirectSoundAudioDriver::queue_first_second()
{
    last_play_cursor = 0;
    RingLock lock(secondary);
    // The play cursor starts at 0, so the whole ring is locked as one region with no wrap.
    if (!lock.lock(0, ring_size, false))
        fail("Lock secondary buffer");
    std::memset(lock.first, 0, lock.first_length);
    // fill may leave up to read_threshold bytes at the end unread, and the memset keeps them
    // silent.
    int written = fill(static_cast<char*>(lock.first), static_cast<int>(lock.first_length));
    // If the whole second was written, write_position wraps to 0, which is where the play cursor
    // starts.
    write_position = static_cast<DWORD>(written) % ring_size;
}

bool DirectSoundAudioDriver::update()
{
    DWORD cursor = 0;
    DWORD write_cursor = 0;
    check(secondary->GetCurrentPosition(&cursor, &write_cursor), "GetCurrentPosition");
    // An unmoved cursor means nothing has played since the last update, so nothing is written.
    if (cursor == last_play_cursor)
        return true;

    // What the play cursor has left behind since the last write, up to it.
    DWORD room = write_position < cursor ? cursor - write_position : ring_size - (write_position - cursor);
    RingLock lock(secondary);
    bool locked = lock.lock(write_position, room, true);
    for (int attempt = 1; !locked && attempt < lock_attempts; ++attempt) {
        // A lost ring: what it held is gone; the part locked now is refilled.
        secondary->Restore();
        secondary->Play(0, 0, DSBPLAY_LOOPING);
        locked = lock.lock(write_position, room, true);
    }
    // last_play_cursor stays unchanged, so the advance not counted now is counted at the next
    // update that locks.
    if (!locked)
        return true;

    // The music goes through staging because fill writes one contiguous block, while the locked
    // span may be two regions.
    int written = fill(staging, std::min(lock.length(), static_cast<int>(ring_size)));
    lock.copy(staging, written);
    // write_position moves only by what fill wrote, so bytes it left for later are part of the
    // span at the next update.
    write_position = (write_position + static_cast<DWORD>(written)) % ring_size;

    // A cursor behind the last one has wrapped: last 900 and cursor 100 give an advance of
    // ring_size minus 800.
    long long advance = static_cast<long long>(cursor) - last_play_cursor;
    if (advance < 0)
        advance += ring_size;
    played += advance;
    last_play_cursor = cursor;
    return true;
}

// Reads while more than read_threshold bytes are wanted; from the end of
// the music on, the rest of the request is silence and counts as written.
int DirectSoundAudioDriver::fill(char* buffer, int length)
{
    int written = 0;
    // Example: asked for 10000 bytes and given 6000, the loop stops with 4000 left, which is below
    // read_threshold, and returns 6000.
    while (length > read_threshold) {
        int bytes = provider->read(buffer, length);
        if (bytes < 0)
            throw new FatalException("Error in Ogg stream");
        // A read of 0 is taken as the end of the music. The rest is zeroed and counted as written,
        // so the ring plays silence and the clock keeps running.
        if (bytes == 0) {
            std::memset(buffer, 0, static_cast<size_t>(length));
            bytes = length;
        }
        bytes = std::min(bytes, length);
        written += bytes;
        length -= bytes;
        buffer += bytes;
    }
    return written;
}

float DirectSoundAudioDriver::time()
{
    // played counts the ring bytes the cursor has passed, so dividing by bytes_per_second gives
    // seconds. The division is done in double to keep precision on long runs before the value
    // narrows to float.
    return static_cast<float>(static_cast<double>(played) / bytes_per_second);
}
