// Rectangle helpers.
#include "base/rtl/Types.h"

#include <algorithm>

// Intersects by taking the larger near edges and the smaller far edges, so rectangles that only
// touch count as disjoint.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b) {
    // The temporary is complete before the assignment, so result may be the same object as a or b.
    result = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                   std::min(a.Bottom, b.Bottom)};
    if (result.IsEmpty()) {
        result = TRect{};
        return false;
    }
    return true;
}
