/*
 * Checks that, without music, Demo::current_time counts the seconds since clock_start. clock_start
 * is set 2.5 seconds in the past using the Win32 performance counter or the steady clock, and the
 * time must not go backwards between calls.
 */
#include "Demo.h"

#ifdef DEMO_WIN32
#include "PerformanceCounter.h"
#endif

#include <chrono>
#include <gtest/gtest.h>

TEST(DemoClock, WithoutMusicTheClockIsTheTimeSincePlayBegan)
{
    char name[] = "demoplayer";
    char* argv[] = { name, nullptr };
    Demo demo(1, argv);
#ifdef DEMO_WIN32
    demo.clock_frequency = performance_frequency();
    demo.clock_start = performance_counter() - demo.clock_frequency * 5 / 2;
#else
    demo.clock_start = std::chrono::steady_clock::now() - std::chrono::milliseconds(2500);
#endif
    float t = demo.current_time();
    EXPECT_GE(t, 2.5f);
    EXPECT_LT(t, 10.0f);
    float later = demo.current_time();
    EXPECT_GE(later, t);
}
