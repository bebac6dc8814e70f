#ifndef TEST_SHOWSOUNDCHECK_H
#define TEST_SHOWSOUNDCHECK_H

// A show with music, played by a real program while the sound server's
// monitor is recorded and the window's pixels are watched: the tone must
// arrive whole, and the show's white flashes, timed in show time, must
// appear when the recording's silent gaps are heard.

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "SoundRecording.h"

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// How far sound and picture may drift apart: once playing, and within the
// first second, while the device settles.
struct SyncTolerance {
    double playing;
    double settling;
};

// Starts the player in the current directory, which holds the show's
// demo.dat, with the environment entries given.
using StartPlayer = std::function<std::unique_ptr<ProgramRun>(const std::vector<std::string>& env)>;

// When the player's own sound stack reported, on the player's standard
// error, that its stream ran dry (monotonic seconds, from
// ProgramRun::arrival_of). Empty where the stack reports nothing.
using UnderflowReports = std::function<std::vector<double>(ProgramRun& run)>;

// Plays the show from the jump (seconds into the music) and checks what was
// heard and seen. env: for the player, e.g. a preloaded sound library.
// A recording with silence the music does not have fails, unless the
// player's sound stack reported an underflow during that show: then the
// show is played again, at most twice, and each replay says why.
void play_and_check_show_sound(double jump, const std::string& sink, const StartPlayer& start,
                               const std::vector<std::string>& env, const SyncTolerance& tolerance,
                               const UnderflowReports& underflows = nullptr);

#endif
