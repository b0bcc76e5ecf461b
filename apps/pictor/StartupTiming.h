// With PICTOR_TIMING=1, the milliseconds from the start of main to each step
// of start-up, printed to standard error.
#pragma once

#include <chrono>

class StartupTiming {
public:
    StartupTiming();
    bool Enabled() const { return FEnabled; }
    // Prints "pictor: <step> <ms> ms" once per step name.
    void Mark(const char* step);

private:
    bool FEnabled;
    std::chrono::steady_clock::time_point FStart;
};
