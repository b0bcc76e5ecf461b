// Millisecond clocks: monotonic, wrapping at 2^32 like their Windows namesakes.
#pragma once

#include <cstdint>

#include "base/gdi/WinTypes.h"

DWORD timeGetTime();
DWORD GetTickCount();
std::uint64_t GetTickCount64();
