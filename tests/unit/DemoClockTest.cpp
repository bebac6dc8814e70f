#include "Demo.h"

#include <chrono>
#include <gtest/gtest.h>

TEST(DemoClock, WithoutMusicTheClockIsTheTimeSincePlayBegan)
{
    char name[] = "demoplayer";
    char* argv[] = { name, nullptr };
    Demo demo(1, argv);
    demo.clock_start = std::chrono::steady_clock::now() - std::chrono::milliseconds(2500);
    float t = demo.current_time();
    EXPECT_GE(t, 2.5f);
    EXPECT_LT(t, 10.0f);
    float later = demo.current_time();
    EXPECT_GE(later, t);
}
