// Millisecond clocks over the monotonic system clock.
#include "base/gdi/Time.h"

#include <chrono>

// Both 32-bit clocks cut down the same 64-bit count, so their readings are comparable and unsigned
// differences survive the wrap.
std::uint64_t GetTickCount64() {
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() {
    return DWORD(GetTickCount64());
}
DWORD timeGetTime() {
    return DWORD(GetTickCount64());
}
