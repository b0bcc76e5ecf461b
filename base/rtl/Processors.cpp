#include "base/rtl/Processors.h"

#include <sched.h>

#include <thread>

unsigned UsableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                           ? unsigned(CPU_COUNT(&cpus))
                           : std::thread::hardware_concurrency();
    return n < 1 ? 1 : n;
}
