// Start-up timing on standard error.
#include "apps/pictor/StartupTiming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

StartupTiming::StartupTiming() : FStart(std::chrono::steady_clock::now()) {
    const char* v = std::getenv("PICTOR_TIMING");
    // Only the exact value "1" turns timing on; unset, empty or "10" leaves it off.
    FEnabled = v && std::strcmp(v, "1") == 0;
}

void StartupTiming::Mark(const char* step) {
    if (!FEnabled)
        return;
    // A steady clock, so changes to the system time do not distort the figures.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStart)
            .count();
    std::fprintf(stderr, "pictor: %s %.1f ms\n", step, ms);
}
