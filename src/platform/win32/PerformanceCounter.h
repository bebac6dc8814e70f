#ifndef DEMO_PERFORMANCECOUNTER_H
#define DEMO_PERFORMANCECOUNTER_H

// The system's high-resolution counter, the Windows program's wall clock.
long long performance_counter();
// Its ticks per second.
long long performance_frequency();

#endif
