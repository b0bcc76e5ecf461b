/*
 * Probes the processor on the first BestSimdLevel call and keeps the answer; levels compare by
 * enum order, so a higher one includes those below.
 */
#include "base/rtl/SimdLevel.h"

namespace {

SimdLevel detectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return SimdLevel::Ssse3;
#endif
    return SimdLevel::Scalar;
}

} // namespace

SimdLevel BestSimdLevel() {
    static const SimdLevel best = detectSimdLevel();
    return best;
}

bool SimdLevelSupported(SimdLevel level) {
    return int(level) <= int(BestSimdLevel());
}
