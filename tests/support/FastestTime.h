// Time for the tests that bound growth by comparing a large case with a small
// one in the same run: the fastest of a few rounds, in this thread's processor
// time, to which other work on a busy machine adds nothing.
#pragma once

#include <time.h>

#include <algorithm>
#include <functional>

namespace testsupport {

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double FastestThreadSeconds(const std::function<void()>& run, int rounds = 3) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const double start = ThreadSeconds();
        run();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

} // namespace testsupport
