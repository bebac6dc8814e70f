// The Windows program plays a show with music under Wine, whose DirectSound
// reaches the private PulseAudio server of tests/env/with-servers.sh:
// recorded and watched as the Linux program is (ShowSoundCheck.h).

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "MusicEncoder.h"
#include "PackWriter.h"
#include "ShowSoundCheck.h"
#include "TempDir.h"
#include "WineRun.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// As for the Linux program. The sound was heard from 55 ms before to 61 ms
// after the picture's edges here, from the first second on: Wine's play
// cursor runs ahead of what the sound server has played, by the server's
// buffer (below).
const SyncTolerance wine_tolerance = { 0.1, 0.15 };

// Wine's PulseAudio driver warns when the stream it feeds from its mixing
// thread runs dry: the one excuse for silence the music does not have.
// That stream keeps only 5 to 20 ms in the sound server, so a busy machine
// that holds Wine's thread up a little longer made the stream run dry in
// about one show in eight here; asked to keep 40 ms, it ran dry in none
// of 52, and the sound comes about 7 ms later.
const std::vector<std::string> player_env = { "WINEDEBUG=-all,warn+pulse", "PULSE_LATENCY_MSEC=40" };

std::unique_ptr<ProgramRun> start_windowed(const std::vector<std::string>& env)
{
    return start_windows_program({ "-windowed", "-320x240" }, env);
}

// When each of Wine's underflow warnings arrived.
std::vector<double> wine_underflows(ProgramRun& run)
{
    const std::string& output = run.error_output();
    std::vector<double> times;
    size_t line = 0;
    while (line < output.size()) {
        size_t end = output.find('\n', line);
        if (end == std::string::npos)
            end = output.size();
        std::string text = output.substr(line, end - line);
        if (text.find(":pulse:") != std::string::npos && text.find("Underflow") != std::string::npos)
            times.push_back(run.arrival_of(line));
        line = end + 1;
    }
    return times;
}

// The first sound after a fresh Wine server can drop out: a short show
// with music plays first, unchecked.
void warm_up()
{
    TempDir dir;
    const std::string script = "<demo title='warm up'><music file='tone.ogg'/><invert curve='linear'>"
                               "<start time='0' alpha='0'/><end time='0.5' alpha='0'/></invert></demo>";
    write_pack("demo.dat", { { "demo.xml", script }, { "tone.ogg", encode_tone(0.5) } });
    start_windowed(player_env)->wait(30);
}

} // namespace

TEST(WineShowSound, TheMusicArrivesWholeAndTheShowFollowsIt)
{
    const char* sink = std::getenv("DEMO_TEST_PULSE_SINK");
    if (!std::getenv("DISPLAY") || !std::getenv("WINELOADER"))
        GTEST_SKIP() << "run from scripts/test-win32.sh (Wine and the X servers)";
    if (!sink || !*sink || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "no PulseAudio server: real sound needs the one tests/env/with-servers.sh starts";
    warm_up();
    for (double jump : { 0.0, 1.0 }) {
        SCOPED_TRACE(testing::Message() << "jump " << jump);
        TempDir dir;
        play_and_check_show_sound(jump, sink, start_windowed, player_env, wine_tolerance, wine_underflows);
        if (HasFatalFailure())
            break;
    }
    end_wine();
}
