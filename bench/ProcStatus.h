// A field of /proc/self/status in KiB (VmRSS:, VmHWM:), for the benchmarks'
// peak-memory counters; -1 where it cannot be read.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

inline long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}
