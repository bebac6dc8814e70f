/*
 * Tests DirectSoundAudioDriver through a DirectSoundSystemCalls table whose library load and
 * function lookup hand back scripted_create, which in turn gives out a ScriptedDevice and its
 * primary and secondary ScriptedBuffer. Every scripted call reaches the global script, logging a
 * step name and answering DS_OK or a configured failure, while Lock gives out regions of a string
 * standing for the 176400-byte ring. PatternProvider writes music whose 4-byte frames encode their
 * own number, so tests can tell which music lies where in the ring and compare it with the
 * driver's byte clock. SetUp points script at the fixture's Script; a test that swaps in another
 * must do so before the driver is made.
 */
#include "AudioProvider.h"
#include "Demo.h"
#include "DirectSoundAudioDriver.h"
#include "Exception.h"
#include "GLWindow.h"
#include "LauncherSettings.h"
#include "MusicEncoder.h"
#include "MusicHandler.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// 44100 frames a second times 4 bytes (two 16-bit channels): one second of sound, the secondary
// buffer's size.
const int ring = 176400;
// What the ring holds before anyone writes to it.
const char stale = 0x55;
// Only compared by scripted_find_function, to check that the handle from loading is the one passed
// on; the shown code never dereferences it.
HMODULE const dsound_module = reinterpret_cast<HMODULE>(0x5d000);

struct LockCall {
    DWORD offset;
    DWORD bytes;
    // Whether the caller passed a pointer for a second region.
    bool second_asked;
    // What Lock gave back, and what Unlock was handed.
    DWORD first_offset, first_length, second_length;
    DWORD unlocked_first_length, unlocked_second_length;
    // Set by Unlock: true only when both pointers and both lengths equal what the last Lock gave
    // out.
    bool unlocked_as_locked;
};

// The device the driver sees: scripted answers and a record of what the
// driver did, in order.
struct Script {
    bool library_missing = false;
    // Makes the function lookup return null.
    bool create_missing = false;
    // Steps that answer with an error, by the names the log uses.
    std::map<std::string, HRESULT> failures;
    // The next this many Lock calls fail (a lost buffer).
    int lock_failures = 0;

    std::vector<std::string> log;
    // Starts non-null, so an expectation of nullptr proves the driver passed null.
    const GUID* device_asked = reinterpret_cast<const GUID*>(1);
    HWND window = reinterpret_cast<HWND>(1);
    DWORD level = 0;
    std::vector<DSBUFFERDESC> descriptions;
    std::vector<WAVEFORMATEX> description_formats;
    WAVEFORMATEX set_format {};
    std::vector<LockCall> locks;

    // Every byte starts as stale, so bytes the driver never wrote can be told apart from silence.
    std::string memory = std::string(ring, stale);
    // The write cursor is reported 4410 bytes (25 ms) ahead of this.
    DWORD play_cursor = 0;

    // The step is logged before the answer, so failed steps appear in the log too; a step absent
    // from failures succeeds.
    HRESULT answer(const std::string& step)
    {
        log.push_back(step);
        auto failure = failures.find(step);
        return failure == failures.end() ? DS_OK : failure->second;
    }
};

// COM methods and plain function pointers carry no context, so the scripted objects reach the
// script through this global.
Script* script = nullptr;

class ScriptedBuffer : public IDirectSoundBuffer {
public:
    explicit ScriptedBuffer(const char* name) : name(name) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return unexpected("QueryInterface"); }
    ULONG STDMETHODCALLTYPE AddRef() override { return unexpected("AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        script->log.push_back(std::string("Release ") + name);
        // Returns 0 without freeing anything: the buffers are members of a global device.
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return unexpected("GetCaps"); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        HRESULT result = script->answer("GetCurrentPosition");
        if (result == DS_OK) {
            *play = script->play_cursor;
            *write = (script->play_cursor + 4410) % ring;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return unexpected("GetFormat"); }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return unexpected("GetVolume"); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return unexpected("GetPan"); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return unexpected("GetFrequency"); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD) override { return unexpected("GetStatus"); }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return unexpected("Initialize"); }

    // Regions as DirectSound gives them: the second, at the ring's start,
    // only when the part wraps and the caller asked for it.
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD first_length, LPVOID* second,
                                   LPDWORD second_length, DWORD flags) override
    {
        EXPECT_EQ(0u, flags);
        HRESULT result = script->answer("Lock");
        // Checked after answer, so a lost Lock still shows in the log; it wins over any entry in
        // failures.
        if (script->lock_failures > 0) {
            --script->lock_failures;
            return DSERR_BUFFERLOST;
        }
        if (result != DS_OK)
            return result;
        EXPECT_LT(offset, DWORD(ring));
        EXPECT_LE(bytes, DWORD(ring));
        LockCall call {};
        call.offset = offset;
        call.bytes = bytes;
        call.second_asked = second != nullptr;
        call.first_offset = offset;
        // Worked: offset 160000 and 26400 bytes give a first region of 16400 up to the ring's end
        // and a second of 10000 at its start.
        call.first_length = std::min<DWORD>(bytes, ring - offset);
        // With no second pointer the wrapped part is dropped, so the caller gets only the bytes up
        // to the ring's end.
        call.second_length = second ? bytes - call.first_length : 0;
        *first = &script->memory[offset];
        *first_length = call.first_length;
        if (second) {
            *second = call.second_length ? &script->memory[0] : nullptr;
            *second_length = call.second_length;
        }
        script->locks.push_back(call);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override
    {
        EXPECT_EQ(0u, reserved1);
        EXPECT_EQ(0u, priority);
        EXPECT_EQ(DWORD(DSBPLAY_LOOPING), flags);
        return script->answer("Play");
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override
    {
        EXPECT_EQ(0u, position);
        return script->answer("SetCurrentPosition");
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override
    {
        script->set_format = *format;
        return script->answer("SetFormat");
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return unexpected("SetVolume"); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return unexpected("SetPan"); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return unexpected("SetFrequency"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return unexpected("Stop"); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD first_length, LPVOID second, DWORD second_length) override
    {
        script->log.push_back("Unlock");
        if (script->locks.empty()) {
            ADD_FAILURE() << "Unlock without a Lock";
            return DS_OK;
        }
        LockCall& call = script->locks.back();
        call.unlocked_first_length = first_length;
        call.unlocked_second_length = second_length;
        // The second region is expected at the ring's start only when Lock gave one out.
        void* second_locked = call.second_length ? &script->memory[0] : nullptr;
        call.unlocked_as_locked = first == &script->memory[call.first_offset] && first_length == call.first_length
            && second == second_locked && second_length == call.second_length;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return script->answer("Restore"); }

private:
    // Methods the driver should not call log "unexpected" and fail, so tests comparing whole logs
    // catch them.
    HRESULT unexpected(const char* method)
    {
        script->log.push_back(std::string("unexpected ") + method);
        return E_NOTIMPL;
    }

    const char* name;
};

class ScriptedDevice : public IDirectSound {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return unexpected("QueryInterface"); }
    ULONG STDMETHODCALLTYPE AddRef() override { return unexpected("AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        script->log.push_back("Release device");
        return 0;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER buffer,
                                                IUnknown* outer) override
    {
        EXPECT_EQ(nullptr, outer);
        // The description is read as far as its own size says.
        DSBUFFERDESC copy;
        // Bytes beyond dwSize stay 0xee, so any field a test checks must have come from the
        // driver's own description.
        std::memset(&copy, 0xee, sizeof copy);
        std::memcpy(&copy, description, std::min<size_t>(description->dwSize, sizeof copy));
        script->descriptions.push_back(copy);
        WAVEFORMATEX format {};
        if (description->lpwfxFormat)
            format = *description->lpwfxFormat;
        script->description_formats.push_back(format);
        // The step name follows the primary flag, so a script can fail either creation on its own.
        bool is_primary = description->dwFlags & DSBCAPS_PRIMARYBUFFER;
        HRESULT result = script->answer(is_primary ? "Create primary" : "Create secondary");
        if (result == DS_OK)
            *buffer = is_primary ? &primary : &secondary;
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return unexpected("GetCaps"); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override
    {
        return unexpected("DuplicateSoundBuffer");
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override
    {
        script->window = window;
        script->level = level;
        return script->answer("SetCooperativeLevel");
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return unexpected("Compact"); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return unexpected("GetSpeakerConfig"); }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return unexpected("SetSpeakerConfig"); }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return unexpected("Initialize"); }

    ScriptedBuffer primary { "primary" };
    ScriptedBuffer secondary { "secondary" };

private:
    HRESULT unexpected(const char* method)
    {
        script->log.push_back(std::string("unexpected ") + method);
        return E_NOTIMPL;
    }
};

ScriptedDevice device_object;

HRESULT WINAPI scripted_create(LPCGUID device, LPDIRECTSOUND* object, LPUNKNOWN outer)
{
    EXPECT_EQ(nullptr, outer);
    // Recorded so tests see which device GUID pointer was asked for; null selects the default
    // device.
    script->device_asked = device;
    HRESULT result = script->answer("DirectSoundCreate");
    if (result == DS_OK)
        *object = &device_object;
    return result;
}

HMODULE scripted_load_library(const char* name)
{
    script->log.push_back(std::string("LoadLibrary ") + name);
    // The name is logged, so the expected steps show which library the driver asks for.
    return script->library_missing ? nullptr : dsound_module;
}

FARPROC scripted_find_function(HMODULE module, const char* name)
{
    EXPECT_EQ(dsound_module, module);
    script->log.push_back(std::string("GetProcAddress ") + name);
    if (script->create_missing)
        return nullptr;
    // Returns scripted_create for whatever name is asked; the logged name shows what the driver
    // looked up.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&scripted_create));
}

// Handed to the driver as its way to load the library and find DirectSoundCreate.
const DirectSoundSystemCalls scripted_calls = { scripted_load_library, scripted_find_function };

// The music: each 4-byte frame holds its own number plus one, so that a
// frame of the ring tells which music frame it is, and silence (0) differs
// from every frame.
char music_byte(size_t i)
{
    // Worked: byte 5 lies in frame 1, which stores 2, so bytes 4 to 7 are 02 00 00 00, low byte
    // first.
    std::uint32_t frame = static_cast<std::uint32_t>(i / 4 + 1);
    return static_cast<char>((frame >> (8 * (i % 4))) & 0xff);
}

std::string music_bytes(size_t from, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = music_byte(from + i);
    return bytes;
}

// The music frame number at a ring offset (0 for silence).
long long frame_at(const std::string& memory, DWORD offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, &memory[offset], 4);
    // memcpy reads four bytes at any offset in host byte order, which is little-endian on Windows
    // targets and so matches music_byte; subtracting one undoes the number stored plus one.
    return static_cast<long long>(value) - 1;
}

// length bytes of music, at most piece bytes a read; then the end, or a
// decoder error when error_at is reached.
class PatternProvider : public AudioProvider {
public:
    PatternProvider(size_t length, int piece) : length(length), piece(piece), position(0), error_at(-1) {}
    int read(char* buffer, int asked) override
    {
        asks.push_back(asked);
        // Once position reaches error_at, every read returns -3 without moving on.
        if (error_at >= 0 && position >= size_t(error_at))
            return -3;
        // The smallest of what was asked, the piece size and what remains, so a read at the end
        // returns 0.
        int bytes = static_cast<int>(std::min<size_t>({ size_t(asked), size_t(piece), length - position }));
        for (int i = 0; i < bytes; ++i)
            buffer[i] = music_byte(position + i);
        position += bytes;
        return bytes;
    }

    size_t length;
    int piece;
    size_t position;
    long error_at;
    std::vector<int> asks;
};

class DirectSoundAudioDriverTest : public ::testing::Test {
protected:
    // script is global, so it must point at this test's Script before make runs.
    void SetUp() override { script = &device; }
    void TearDown() override { script = nullptr; }

    DirectSoundAudioDriver* make(float start_seconds = 0, AudioProvider* music = nullptr)
    {
        // Without a demo the driver gets no window and no chosen device, which the first test
        // checks as nulls.
        return new DirectSoundAudioDriver(music ? music : &provider, start_seconds, nullptr, &scripted_calls);
    }

    // The message of what making the driver threw.
    std::string failure(float start_seconds = 0, AudioProvider* music = nullptr)
    {
        try {
            // Deleted at once, so a build that succeeds also releases what it made before the
            // message is returned.
            delete make(start_seconds, music);
        } catch (FatalException* e) {
            return e->get_message();
        }
        return "no failure";
    }

    std::string update_failure(DirectSoundAudioDriver& driver)
    {
        try {
            driver.update();
        } catch (FatalException* e) {
            return e->get_message();
        }
        return "no failure";
    }

    // What the current script saw released, in order.
    static std::vector<std::string> releases()
    {
        std::vector<std::string> found;
        for (const std::string& entry : script->log) {
            // The first 8 characters select the "Release " entries.
            if (entry.compare(0, 8, "Release ") == 0)
                found.push_back(entry);
        }
        return found;
    }

    Script device;
    // Ten seconds of music in reads of at most 3000 bytes.
    PatternProvider provider { 10 * size_t(ring), 3000 };
};

void expect_pcm_format(const WAVEFORMATEX& format)
{
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    // 44100 frames times a 4-byte block (2 channels of 16 bits) is 176400 bytes a second.
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
    EXPECT_EQ(4, format.nBlockAlign);
    EXPECT_EQ(16, format.wBitsPerSample);
    EXPECT_EQ(0, format.cbSize);
}

} // namespace

TEST_F(DirectSoundAudioDriverTest, OpensTheDefaultDeviceAndQueuesTheFirstSecond)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make());
    const std::vector<std::string> steps = {
        "LoadLibrary dsound.dll", "GetProcAddress DirectSoundCreate", "DirectSoundCreate",
        "SetCooperativeLevel", "Create primary", "SetFormat", "Create secondary", "Lock", "Unlock",
        "SetCurrentPosition", "Play",
    };
    // The cooperative level is set before any buffer is made, the primary's format before the
    // secondary exists, and the single Lock and Unlock fill the ring before it is rewound and
    // played.
    EXPECT_EQ(steps, device.log);
    EXPECT_EQ(nullptr, device.device_asked);
    EXPECT_EQ(nullptr, device.window);
    EXPECT_EQ(DWORD(DSSCL_EXCLUSIVE), device.level);
    expect_pcm_format(device.set_format);

    // The older form of the description at this build's size: 20 bytes in
    // 32 bits, 24 in 64 (where Windows refuses 20); the rest zero.
    ASSERT_EQ(2u, device.descriptions.size());
    // Five 4-byte fields in 32 bits; in 64 bits the pointer is 8 bytes and aligned to 8, giving
    // 4+4+4+4+8 = 24.
    const DWORD older_size = sizeof(void*) == 4 ? 20 : 24;
    const DSBUFFERDESC& primary = device.descriptions[0];
    EXPECT_EQ(older_size, primary.dwSize);
    EXPECT_EQ(DWORD(DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS), primary.dwFlags);
    EXPECT_EQ(0u, primary.dwBufferBytes);
    EXPECT_EQ(0u, primary.dwReserved);
    EXPECT_EQ(nullptr, primary.lpwfxFormat);
    const DSBUFFERDESC& secondary = device.descriptions[1];
    EXPECT_EQ(older_size, secondary.dwSize);
    EXPECT_EQ(DWORD(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS), secondary.dwFlags);
    EXPECT_EQ(176400u, secondary.dwBufferBytes);
    EXPECT_EQ(0u, secondary.dwReserved);
    EXPECT_NE(nullptr, secondary.lpwfxFormat);
    expect_pcm_format(device.description_formats[1]);

    // One region of the whole ring: music while more than 4096 bytes were
    // wanted (58 reads of 3000), zeros after it.
    ASSERT_EQ(1u, device.locks.size());
    EXPECT_EQ(0u, device.locks[0].offset);
    EXPECT_EQ(176400u, device.locks[0].bytes);
    EXPECT_FALSE(device.locks[0].second_asked);
    EXPECT_TRUE(device.locks[0].unlocked_as_locked);
    EXPECT_EQ(music_bytes(0, 174000), device.memory.substr(0, 174000));
    EXPECT_EQ(std::string(2400, '\0'), device.memory.substr(174000));
    // After 58 reads 2400 bytes are wanted, not more than 4096, so reading stops; the zeros after
    // 174000 are overwritten by the next refill, which starts from the write position.
    EXPECT_EQ(174000u, driver->write_position);
    EXPECT_EQ(0u, driver->last_play_cursor);
    EXPECT_EQ(0, driver->played);
    // Every read asked for more than 4096 bytes, so the provider is never asked for a small
    // remainder.
    for (int asked : provider.asks)
        EXPECT_GT(asked, 4096);

    // Released in order, without a Stop.
    device.log.clear();
    driver.reset();
    // A Stop call would log "unexpected Stop", so the exact log shows that none came.
    EXPECT_EQ((std::vector<std::string> { "Release primary", "Release secondary", "Release device" }), device.log);
}

namespace {

// Sets the launcher's choice of device for its lifetime.
class ChosenDevice {
public:
    // Saves the singleton's choice and restores it in the destructor, so other tests see it
    // unchanged.
    explicit ChosenDevice(GUID* device) : saved(LauncherSettings::instance()->sound_device)
    {
        LauncherSettings::instance()->sound_device = device;
    }
    ~ChosenDevice() { LauncherSettings::instance()->sound_device = saved; }

private:
    GUID* saved;
};

} // namespace

TEST_F(DirectSoundAudioDriverTest, OpensTheLaunchersDeviceForTheShowsWindow)
{
    char name[] = "demoplayer";
    char* argv[] = { name, nullptr };
    Demo demo(1, argv);
    // A real window, so its hwnd can be compared with the one handed to SetCooperativeLevel.
    GLWindow window("sound", 64, 48, 32, false, 16, -1);
    demo.window = &window;
    GUID card = { 0x12345678, 0x9abc, 0xdef0, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    {
        ChosenDevice chosen(&card);
        // Made and destroyed inside the scope, so the chosen device is in place while the driver
        // opens.
        delete new DirectSoundAudioDriver(&provider, 0, &demo, &scripted_calls);
    }
    // Cleared before window, which was declared later, is destroyed first, so demo no longer holds
    // its address.
    demo.window = nullptr;
    EXPECT_EQ(&card, device.device_asked);
    EXPECT_EQ(window.hwnd, static_cast<void*>(device.window));
    EXPECT_NE(nullptr, device.window);
    EXPECT_EQ(DWORD(DSSCL_EXCLUSIVE), device.level);
}

TEST_F(DirectSoundAudioDriverTest, TheClockStartsAtTheStartOffset)
{
    struct Case {
        float start_seconds;
        long long played;
    };
    // Worked: 1.5 s times 176400 is 264600 bytes; 0.00001 s is 1.764 bytes, under one 4-byte
    // frame, and counts as 0; negative starts count as 0; 30000 s gives 5292000000, beyond 32
    // bits.
    const Case cases[] = {
        { 0, 0 }, { 1.5f, 264600 }, { 2.5f, 441000 }, { 0.00001f, 0 }, { -3, 0 }, { 1, 176400 },
        // Beyond 32 bits of bytes.
        { 30000, 5292000000LL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_seconds);
        std::unique_ptr<DirectSoundAudioDriver> driver(make(c.start_seconds));
        EXPECT_EQ(c.played, driver->played);
        EXPECT_FLOAT_EQ(static_cast<float>(c.played / 176400.0), driver->time());
    }
    device.log.clear();
    // A start that cannot be counted is refused before any DirectSound step, so the log stays
    // empty.
    EXPECT_EQ("The music's start offset is too large to count!", failure(1e20f));
    EXPECT_TRUE(device.log.empty());
}

TEST_F(DirectSoundAudioDriverTest, EveryFailedStepNamesItselfAndReleasesWhatWasMade)
{
    struct Case {
        const char* message;
        void (*change)(Script&);
        std::vector<std::string> released;
    };
    // Each release list holds what the steps before the failure made: the device after
    // DirectSoundCreate, then the primary, then the secondary, always released as primary,
    // secondary, device; a failed initial Lock ends the build without a restore.
    const Case cases[] = {
        { "DirectSound: Error in loading dsound.dll", [](Script& s) { s.library_missing = true; }, {} },
        { "DirectSound: Error in finding DirectSoundCreate", [](Script& s) { s.create_missing = true; }, {} },
        { "DirectSound: DirectSoundCreate", [](Script& s) { s.failures["DirectSoundCreate"] = DSERR_NODRIVER; },
          {} },
        { "DirectSound: SetCooperativeLevel",
          [](Script& s) { s.failures["SetCooperativeLevel"] = DSERR_INVALIDPARAM; }, { "Release device" } },
        { "DirectSound: Create primary buffer", [](Script& s) { s.failures["Create primary"] = DSERR_ALLOCATED; },
          { "Release device" } },
        { "DirectSound: SetFormat", [](Script& s) { s.failures["SetFormat"] = DSERR_BADFORMAT; },
          { "Release primary", "Release device" } },
        { "DirectSound: Create secondary buffer",
          [](Script& s) { s.failures["Create secondary"] = DSERR_OUTOFMEMORY; },
          { "Release primary", "Release device" } },
        { "DirectSound: Lock secondary buffer", [](Script& s) { s.lock_failures = 1; },
          { "Release primary", "Release secondary", "Release device" } },
        { "DirectSound: SetCurrentPosition", [](Script& s) { s.failures["SetCurrentPosition"] = DSERR_GENERIC; },
          { "Release primary", "Release secondary", "Release device" } },
        { "DirectSound: Play", [](Script& s) { s.failures["Play"] = DSERR_PRIOLEVELNEEDED; },
          { "Release primary", "Release secondary", "Release device" } },
        // Any answer but DS_OK counts as a failure.
        { "DirectSound: SetFormat", [](Script& s) { s.failures["SetFormat"] = S_FALSE; },
          { "Release primary", "Release device" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh Script per case, so one case's failures cannot leak into the next.
        Script attempt;
        c.change(attempt);
        script = &attempt;
        // One second of music, enough for the initial fill.
        PatternProvider music(176400, 3000);
        EXPECT_EQ(c.message, failure(0, &music));
        EXPECT_EQ(c.released, releases());
        // A failed initial lock writes nothing.
        if (attempt.locks.empty()) {
            EXPECT_EQ(std::string(ring, stale), attempt.memory);
            EXPECT_TRUE(music.asks.empty());
        }
    }
}

TEST_F(DirectSoundAudioDriverTest, RefillsWhatThePlayCursorLeftBehind)
{
    struct Case {
        const char* what;
        DWORD write_position, last_cursor, cursor;
        // The part locked, in its two regions.
        DWORD first_length, second_length;
        long long advance;
    };
    // Worked: "cursor wrapped" has last cursor 170000 and cursor 2000, so the clock advances
    // 176400 - 170000 + 2000 = 8400, and the part from 160000 to the cursor is 16400 bytes to the
    // ring's end plus 2000; with the cursor on the write position the whole ring is locked, 171400
    // plus 5000.
    const Case cases[] = {
        { "part before the cursor", 100000, 140000, 150000, 50000, 0, 10000 },
        { "part across the ring's end", 160000, 0, 10000, 16400, 10000, 10000 },
        { "cursor wrapped", 160000, 170000, 2000, 16400, 2000, 8400 },
        { "cursor on the write position: the whole ring", 5000, 2000, 5000, 171400, 5000, 3000 },
        { "write position at the ring's end", 176396, 176000, 5000, 4, 5000, 5400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script attempt;
        script = &attempt;
        // The music comes in reads of any size.
        PatternProvider music(100 * size_t(ring), ring);
        // The start of 1 s makes played begin at 176400.
        std::unique_ptr<DirectSoundAudioDriver> driver(make(1, &music));
        driver->write_position = c.write_position;
        driver->last_play_cursor = c.last_cursor;
        long long read_before = static_cast<long long>(music.position);
        // The initial fill's bytes and lock are cleared, so only what update writes remains
        // visible.
        attempt.memory.assign(ring, stale);
        attempt.locks.clear();
        attempt.play_cursor = c.cursor;

        EXPECT_TRUE(driver->update());
        ASSERT_EQ(1u, attempt.locks.size());
        const LockCall& lock = attempt.locks[0];
        EXPECT_EQ(c.write_position, lock.offset);
        EXPECT_EQ(c.first_length + c.second_length, lock.bytes);
        EXPECT_TRUE(lock.second_asked);
        EXPECT_EQ(c.first_length, lock.first_length);
        EXPECT_EQ(c.second_length, lock.second_length);
        EXPECT_TRUE(lock.unlocked_as_locked);
        // The clock follows the cursor's advance since the last update, not the bytes written.
        EXPECT_EQ(176400 + c.advance, driver->played);
        EXPECT_EQ(c.cursor, driver->last_play_cursor);
        // The cursor is always below the ring size here, so the write position catches up to the
        // cursor itself.
        EXPECT_EQ(c.cursor % ring, driver->write_position);

        // The music goes on where it stopped, wrapping to the ring's start;
        // the rest of the ring is untouched.
        std::string expected = music_bytes(size_t(read_before), lock.bytes);
        std::string want(ring, stale);
        want.replace(c.write_position, c.first_length, expected, 0, c.first_length);
        want.replace(0, c.second_length, expected, c.first_length, c.second_length);
        // EXPECT_TRUE keeps a failure from printing two 176400-byte strings.
        EXPECT_TRUE(want == attempt.memory);
    }
}

TEST_F(DirectSoundAudioDriverTest, ACursorThatDidNotMoveChangesNothing)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make(1.5f));
    device.log.clear();
    size_t asks = provider.asks.size();
    EXPECT_TRUE(driver->update());
    // Worked: the cursor is still 0, equal to the last cursor, so update stops after the position
    // query, even though 2400 bytes lie between the write position and the ring's end.
    EXPECT_EQ(std::vector<std::string> { "GetCurrentPosition" }, device.log);
    EXPECT_EQ(asks, provider.asks.size());
    EXPECT_EQ(264600, driver->played);
    EXPECT_FLOAT_EQ(1.5f, driver->time());
    EXPECT_EQ(174000u, driver->write_position);
}

TEST_F(DirectSoundAudioDriverTest, SmallRoomIsLeftForALaterUpdateButCounted)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make());
    driver->write_position = 100000;
    driver->last_play_cursor = 99000;
    size_t asks = provider.asks.size();
    const std::string before = device.memory;
    // Room of 3000 and then 4096 bytes, neither more than 4096: nothing is read and the write
    // position stays, but the clock counts each cursor.
    const DWORD cursors[] = { 103000, 104096 };
    for (DWORD cursor : cursors) {
        SCOPED_TRACE(cursor);
        device.play_cursor = cursor;
        driver->update();
        EXPECT_EQ(asks, provider.asks.size());
        EXPECT_EQ(100000u, driver->write_position);
        EXPECT_EQ(static_cast<long long>(cursor) - 99000, driver->played);
        EXPECT_EQ(before, device.memory);
        EXPECT_TRUE(device.locks.back().unlocked_as_locked);
    }
    // One byte more, and the music is read while more than 4096 bytes are
    // wanted: one read of 3000. The lock is unlocked as it was locked,
    // not by what was written.
    size_t music_position = provider.position;
    // Worked: 4097 bytes of room, so one read of 3000; the 1097 still wanted are not more than
    // 4096, so the write position moves only to 103000.
    device.play_cursor = 104097;
    driver->update();
    EXPECT_EQ(asks + 1, provider.asks.size());
    EXPECT_EQ(103000u, driver->write_position);
    EXPECT_EQ(104097 - 99000, driver->played);
    EXPECT_EQ(music_bytes(music_position, 3000), device.memory.substr(100000, 3000));
    EXPECT_EQ(before.substr(103000), device.memory.substr(103000));
    EXPECT_EQ(4097u, device.locks.back().first_length);
    EXPECT_TRUE(device.locks.back().unlocked_as_locked);
}

TEST_F(DirectSoundAudioDriverTest, MusicShorterThanASecondIsFollowedBySilenceAndTheClockRunsOn)
{
    // Ends after 33 reads of 3000 and one of 1000.
    PatternProvider short_music(100000, 3000);
    std::unique_ptr<DirectSoundAudioDriver> driver(make(0, &short_music));
    EXPECT_EQ(music_bytes(0, 100000), device.memory.substr(0, 100000));
    EXPECT_EQ(std::string(76400, '\0'), device.memory.substr(100000));
    // After the music ends the fill runs on with zeros to the ring's end, so the write position
    // wraps to 0 rather than stopping short.
    EXPECT_EQ(0u, driver->write_position);

    // Every update after the end fills its whole room with zeros and
    // counts the cursor's advance.
    struct Step {
        DWORD cursor;
        DWORD write_position;
        long long played;
    };
    // Worked: from write position 176000, a cursor of 1000 leaves 1400 bytes of room, too little
    // to fill, yet the clock adds 1400; at 9000 the 9400 bytes from 176000 are zeroed and the
    // clock adds 8000; a cursor one byte back at 8999 counts as a lap less one byte, 176399.
    const Step steps[] = {
        { 50000, 50000, 50000 },
        { 176000, 176000, 176000 },
        // 1400 bytes of room: left for later, but counted.
        { 1000, 176000, 177400 },
        { 9000, 9000, 185400 },
        { 8999, 8999, 185400 + 176399 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.cursor);
        DWORD from = driver->write_position;
        device.memory.assign(ring, stale);
        device.play_cursor = step.cursor;
        driver->update();
        EXPECT_EQ(step.write_position, driver->write_position);
        EXPECT_EQ(step.played, driver->played);
        EXPECT_FLOAT_EQ(static_cast<float>(step.played / 176400.0), driver->time());
        // The bytes between the old and new write positions, wrapping past the ring's end.
        DWORD filled = (step.write_position + ring - from) % ring;
        for (DWORD i = 0; i < filled; ++i) {
            if (device.memory[(from + i) % ring] != '\0') {
                ADD_FAILURE() << "not silence at " << (from + i) % ring;
                break;
            }
        }
    }
}

TEST_F(DirectSoundAudioDriverTest, ADecoderErrorEndsTheShowAndLeavesTheRingUnlocked)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make());
    // The next read fails.
    provider.error_at = static_cast<long>(provider.position);
    device.play_cursor = 50000;
    // The lock taken for the refill is still released as locked, while the write position and the
    // clock keep their values from before the update, although the cursor moved.
    EXPECT_EQ("Error in Ogg stream", update_failure(*driver));
    ASSERT_EQ(2u, device.locks.size());
    EXPECT_TRUE(device.locks[1].unlocked_as_locked);
    EXPECT_EQ(174000u, driver->write_position);
    EXPECT_EQ(0, driver->played);

    // While the first second is queued: nothing is left made.
    Script attempt;
    script = &attempt;
    PatternProvider broken(176400, 3000);
    // Fails after two reads of 3000 during the initial fill.
    broken.error_at = 6000;
    EXPECT_EQ("Error in Ogg stream", failure(0, &broken));
    ASSERT_EQ(1u, attempt.locks.size());
    EXPECT_TRUE(attempt.locks[0].unlocked_as_locked);
    // A decoder error in the constructor still releases all three objects.
    EXPECT_EQ((std::vector<std::string> { "Release primary", "Release secondary", "Release device" }), releases());
}

TEST_F(DirectSoundAudioDriverTest, ALostRingIsRestoredAndRefilled)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make());
    device.log.clear();
    // The first Lock is lost, so the driver restores the buffer, plays it again and locks once
    // more.
    device.lock_failures = 1;
    device.play_cursor = 20000;
    EXPECT_TRUE(driver->update());
    EXPECT_EQ((std::vector<std::string> { "GetCurrentPosition", "Lock", "Restore", "Play", "Lock", "Unlock" }),
              device.log);
    EXPECT_EQ(20000, driver->played);
    // Worked: from 174000 to cursor 20000 there are 22400 bytes of room; seven reads of 3000
    // (21000) leave 1400, not more than 4096, so writing stops at 174000 + 21000 - 176400 = 18600.
    EXPECT_EQ(music_bytes(174000, 2400), device.memory.substr(174000));
    EXPECT_EQ(music_bytes(176400, 18600), device.memory.substr(0, 18600));
    EXPECT_EQ(18600u, driver->write_position);

    // Still lost after the retry: this frame gives up and the next one
    // starts over.
    device.log.clear();
    // Both Lock attempts fail: update still returns true, nothing is read or counted, and the last
    // cursor stays 20000.
    device.lock_failures = 5;
    device.play_cursor = 40000;
    size_t asks = provider.asks.size();
    EXPECT_TRUE(driver->update());
    EXPECT_EQ((std::vector<std::string> { "GetCurrentPosition", "Lock", "Restore", "Play", "Lock" }), device.log);
    EXPECT_EQ(asks, provider.asks.size());
    EXPECT_EQ(20000, driver->played);
    EXPECT_EQ(20000u, driver->last_play_cursor);
    EXPECT_EQ(18600u, driver->write_position);

    device.lock_failures = 0;
    device.play_cursor = 41000;
    driver->update();
    // Counting resumes from the cursor of 20000, so the clock gains 21000, and the lock spans
    // 18600 to 41000, 22400 bytes.
    EXPECT_EQ(41000, driver->played);
    EXPECT_EQ(18600u, device.locks.back().offset);
    EXPECT_EQ(22400u, device.locks.back().bytes);
}

TEST_F(DirectSoundAudioDriverTest, AFailedPositionQueryEndsTheShow)
{
    std::unique_ptr<DirectSoundAudioDriver> driver(make());
    // A failed position query throws at once, with no retry.
    device.failures["GetCurrentPosition"] = DSERR_NODRIVER;
    EXPECT_EQ("DirectSound: GetCurrentPosition", update_failure(*driver));
}

// Frames of 40 ms, then one of 2.5 s: the ring replays its stale second,
// and the clock follows the cursor through the ring, so it names the music
// under the play cursor. The start offset puts the count past 2^31 bytes.
TEST_F(DirectSoundAudioDriverTest, AfterAStallTheClockNamesTheMusicUnderThePlayCursor)
{
    const float start_seconds = 12170;
    // 12170 s is 2146788000 bytes, just under 2^31; 150 frames of 7056 bytes add 1058400 and carry
    // the count past it.
    const long long start = AudioDriver::start_bytes(start_seconds);
    std::unique_ptr<DirectSoundAudioDriver> driver(make(start_seconds));
    auto frame_under_cursor = [&]() { return frame_at(device.memory, device.play_cursor); };

    for (int frame = 0; frame < 150; ++frame) {
        // 7056 bytes is 40 ms of sound.
        device.play_cursor = (device.play_cursor + 7056) % ring;
        driver->update();
        // Music frame n occupies bytes 4n to 4n+3 from the start offset, so the frame under the
        // play cursor must equal the bytes counted since the start divided by 4.
        ASSERT_EQ((driver->played - start) / 4, frame_under_cursor()) << "frame " << frame;
    }
    EXPECT_EQ(start + 150 * 7056, driver->played);
    EXPECT_GT(driver->played, 2147483647LL);

    long long before = driver->played;
    // 441000 is 2.5 s, two whole rings plus 88200, and the cursor shows only the 88200, so that is
    // all the clock gains.
    device.play_cursor = (device.play_cursor + 441000) % ring;
    driver->update();
    EXPECT_EQ(before + 88200, driver->played);
    EXPECT_EQ((driver->played - start) / 4, frame_under_cursor());

    for (int frame = 0; frame < 50; ++frame) {
        device.play_cursor = (device.play_cursor + 7056) % ring;
        driver->update();
        ASSERT_EQ((driver->played - start) / 4, frame_under_cursor()) << "frame " << frame;
    }
    // 0.002 s of slack allows for float precision in time() near 12178 s.
    EXPECT_NEAR(start_seconds + (200 * 7056 + 88200) / 176400.0, driver->time(), 0.002);
}

namespace {

// Points create_audio_driver at the scripted calls for its lifetime.
class ScriptedDriverCalls {
public:
    ScriptedDriverCalls() : saved(DirectSoundAudioDriver::system_calls)
    {
        DirectSoundAudioDriver::system_calls = &scripted_calls;
    }
    ~ScriptedDriverCalls() { DirectSoundAudioDriver::system_calls = saved; }

private:
    const DirectSoundSystemCalls* saved;
};

} // namespace

TEST_F(DirectSoundAudioDriverTest, MusicPlaysThroughTheDriverWhileItsEventRuns)
{
    TempDir dir;
    std::string ogg = encode_tone(2.0);
    write_pack("demo.dat", { { "tune.ogg", ogg } });
    // ring bytes of the tone decoded from the 0.5 s jump, to compare with the driver's initial
    // fill.
    std::string expected = decode_pcm(ogg, 0.5f, ring);
    ASSERT_EQ(size_t(ring), expected.size());
    // MusicHandler makes its driver from DirectSoundAudioDriver::system_calls, so the scripted
    // table is swapped in for this test's scope.
    ScriptedDriverCalls calls;
    ParamMap attributes;
    attributes.set("file", const_cast<char*>("tune.ogg"));
    attributes.set("jump", const_cast<char*>("0.5"));
    MusicHandler music(nullptr, "tune", "music", &attributes);
    // Constructing the handler makes no DirectSound call.
    EXPECT_TRUE(device.log.empty());

    music.start();
    ASSERT_NE(nullptr, music.driver);
    EXPECT_FLOAT_EQ(0.5f, music.time());
    DirectSoundAudioDriver* driver = static_cast<DirectSoundAudioDriver*>(music.driver);
    // The initial fill stops at most 4096 bytes short of the ring's end.
    EXPECT_GE(driver->write_position, 176400u - 4096);
    EXPECT_EQ(expected.substr(0, driver->write_position), device.memory.substr(0, driver->write_position));
    device.play_cursor = 17640;
    // 17640 bytes is 0.1 s, so the clock moves from 0.5 to 0.6.
    music.frame(0);
    EXPECT_FLOAT_EQ(0.6f, music.time());

    device.log.clear();
    music.stop();
    EXPECT_EQ(nullptr, music.driver);
    EXPECT_EQ((std::vector<std::string> { "Release primary", "Release secondary", "Release device" }), device.log);
    // After stop the handler has no driver and reports time 0.
    EXPECT_EQ(0.0f, music.time());

    // Without dsound.dll the error passes and no driver is left.
    device.library_missing = true;
    try {
        music.start();
        ADD_FAILURE() << "no exception";
    } catch (FatalException* e) {
        EXPECT_STREQ("DirectSound: Error in loading dsound.dll", e->get_message());
    }
    // A failed start leaves no driver behind and time stays 0.
    EXPECT_EQ(nullptr, music.driver);
    EXPECT_EQ(0.0f, music.time());
}
