// What vector instructions the processor offers, asked once per process, so
// that every row routine with SIMD forms picks its form the same way.
#pragma once

enum class SimdLevel { Scalar, Ssse3, Avx2 };

// The best level this processor runs (Scalar off x86).
SimdLevel BestSimdLevel();
// True when `level` runs here: tests and benchmarks try every such form.
bool SimdLevelSupported(SimdLevel level);
