#ifndef TOOLS_BENCHWINDOW_H
#define TOOLS_BENCHWINDOW_H

// A double-buffered GLX window on $DISPLAY with a depth buffer, its context
// current, for the benchmarks. False when there is no display or visual.
// Kept open until the process ends.
bool open_bench_window(int width, int height);

#endif
