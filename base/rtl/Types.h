// Geometry value types shared by every layer.
#pragma once

#include <cstdint>

// Plain integer points, sizes and rectangles compared member by member, with Rect taking edges and
// Bounds a corner plus a size. Rectangles are half-open: Right and Bottom lie just outside, which
// Width, Height, IsEmpty and Contains rely on.
struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return TRect{left, top, right, bottom};
}
inline TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return TRect{left, top, left + width, top + height};
}
inline TPoint Point(int32_t x, int32_t y) {
    return TPoint{x, y};
}

// Intersection of two rectangles; false (and an empty result) when they do not overlap.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b);
