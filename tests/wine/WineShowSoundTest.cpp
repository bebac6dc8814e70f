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

// As for the Linux program. The sound was heard 20 to 56 ms after the
// picture's edges here, from the first second on: Wine's play cursor runs
// about 40 ms ahead of what the sound server has played.
const SyncTolerance wine_tolerance = { 0.1, 0.15 };

std::unique_ptr<ProgramRun> start_windowed(const std::vector<std::string>& env)
{
    return start_windows_program({ "-windowed", "-320x240" }, env);
}

// The first sound after a fresh Wine server can drop out: a short show
// with music plays first, unchecked.
void warm_up()
{
    TempDir dir;
    const std::string script = "<demo title='warm up'><music file='tone.ogg'/><invert curve='linear'>"
                               "<start time='0' alpha='0'/><end time='0.5' alpha='0'/></invert></demo>";
    write_pack("demo.dat", { { "demo.xml", script }, { "tone.ogg", encode_tone(0.5) } });
    start_windowed({})->wait(30);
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
        play_and_check_show_sound(jump, sink, start_windowed, {}, wine_tolerance);
        if (HasFatalFailure())
            break;
    }
    end_wine();
}
