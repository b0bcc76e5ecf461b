// The EMF record reader's helpers.
#include "graphics/EmfRecords.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/AllocationLimit.h"

namespace metafiledetail {

int SaturateToInt(double v) {
    if (!(v == v))
        return 0;
    return int(std::lround(std::clamp(v, -1e9, 1e9)));
}

std::vector<POINT> PointsAt(const EmfRecord& r, std::size_t off, std::uint64_t count, bool small) {
    std::uint64_t size = small ? 4 : 8;
    std::vector<POINT> pts;
    auto bytes = CheckedMul(count, size);
    if (!bytes || !r.Has(off, *bytes))
        return pts;
    pts.resize(std::size_t(count));
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const std::uint8_t* q = r.p + off + i * size;
        pts[i] = small ? POINT{Les16(q), Les16(q + 2)} : POINT{Les32(q), Les32(q + 4)};
    }
    return pts;
}

} // namespace metafiledetail
