// The size of a plain WMF: the window its records set, or the box of what
// they draw.
#include <algorithm>
#include <cstdlib>

#include "graphics/WmfPlayer.h"

namespace metafiledetail {

namespace {

// The box of the points the drawing records touch, in logical units.
class DrawnExtent {
public:
    void Add(int x, int y) {
        FBox = FAny ? RECT{std::min(FBox.Left, x), std::min(FBox.Top, y), std::max(FBox.Right, x),
                           std::max(FBox.Bottom, y)}
                    : RECT{x, y, x, y};
        FAny = true;
    }
    // Text reaches past its reference point by about its characters' size:
    // half the font height per character across, the height down.
    void AddText(int x, int y, std::size_t count, int fontHeight) {
        int h = std::min(std::abs(fontHeight), 0x4000);
        Add(x, y);
        Add(int(std::min<std::int64_t>(x + std::int64_t(count) * h / 2, 0x7FFF)), y + h);
    }
    bool Any() const { return FAny && FBox.Right > FBox.Left && FBox.Bottom > FBox.Top; }
    const RECT& Box() const { return FBox; }

private:
    RECT FBox{};
    bool FAny = false;
};

// Adds what one record draws; false when the record draws nothing.
bool AddDrawnExtent(std::uint16_t function, const WmfParams& a, int fontHeight, DrawnExtent& e) {
    auto box = [&](std::size_t first) { // bottom, right, top, left from word `first`
        e.Add(a.S(first + 3), a.S(first + 2));
        e.Add(a.S(first + 1), a.S(first));
    };
    switch (function) {
    case META_LINETO:
    case META_MOVETO:
        e.Add(a.S(1), a.S(0));
        return function == META_LINETO;
    case META_RECTANGLE:
    case META_ELLIPSE:
        box(0);
        return true;
    case META_ROUNDRECT:
        box(2);
        return true;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        box(4);
        return true;
    case META_SETPIXEL:
        e.Add(a.S(3), a.S(2));
        return true;
    case META_POLYGON:
    case META_POLYLINE: {
        std::size_t n = std::min<std::size_t>(a.U(0), (a.Words() - 1) / 2);
        for (std::size_t i = 0; i < n; ++i)
            e.Add(a.S(1 + 2 * i), a.S(2 + 2 * i));
        return n > 0;
    }
    case META_POLYPOLYGON: {
        std::size_t polys = a.U(0), total = 0;
        for (std::size_t i = 0; i < polys && 1 + i < a.Words(); ++i)
            total += a.U(1 + i);
        std::size_t first = 1 + polys;
        std::size_t n = first < a.Words() ? std::min(total, (a.Words() - first) / 2) : 0;
        for (std::size_t i = 0; i < n; ++i)
            e.Add(a.S(first + 2 * i), a.S(first + 2 * i + 1));
        return n > 0;
    }
    case META_TEXTOUT: {
        std::size_t count = a.U(0), words = (count + 1) / 2;
        e.AddText(a.S(1 + words + 1), a.S(1 + words), count, fontHeight);
        return true;
    }
    case META_EXTTEXTOUT:
        e.AddText(a.S(1), a.S(0), a.U(2), fontHeight);
        return true;
    case META_PATBLT:
        e.Add(a.S(5), a.S(4));
        e.Add(a.S(5) + a.S(3), a.S(4) + a.S(2));
        return true;
    case META_BITBLT:
    case META_DIBBITBLT: {
        std::size_t at = HasBitmap(function, a) ? 4 : 5; // without a bitmap the words move up one
        e.Add(a.S(at + 3), a.S(at + 2));
        e.Add(a.S(at + 3) + a.S(at + 1), a.S(at + 2) + a.S(at));
        return true;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB:
    case META_SETDIBTODEV: {
        std::size_t at = function == META_SETDIBTODEV  ? 5
                         : function == META_STRETCHDIB ? 7
                         : !HasBitmap(function, a)     ? 7
                                                       : 6;
        e.Add(a.S(at + 3), a.S(at + 2));
        e.Add(a.S(at + 3) + a.S(at + 1), a.S(at + 2) + a.S(at));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool FindBoundsOfWmf(const std::uint8_t* data, std::size_t size, RECT& bounds) {
    if (size < kWmfHeaderBytes)
        return false;
    bool haveOrg = false, drawn = false;
    POINT org{};
    int fontHeight = 12;
    DrawnExtent extent;
    enum class Window { None, Found, Empty } window = Window::None;
    WalkWmfRecords(data, size, [&](std::uint16_t function, const WmfParams& a) {
        if (!drawn && function == META_SETWINDOWORG && a.Words() >= 2 && !haveOrg) {
            org = POINT{a.S(1), a.S(0)};
            haveOrg = true;
        } else if (!drawn && function == META_SETWINDOWEXT && a.Words() >= 2) {
            int cx = a.S(1), cy = a.S(0);
            window = cx == 0 || cy == 0 ? Window::Empty : Window::Found;
            if (window == Window::Found)
                bounds = RECT{org.X, org.Y, org.X + cx, org.Y + cy};
            return false;
        } else if (function == META_CREATEFONTINDIRECT && a.Words() >= 1 && a.S(0) != 0) {
            fontHeight = std::max(fontHeight, std::abs(int(a.S(0))));
        } else if (AddDrawnExtent(function, a, fontHeight, extent)) {
            drawn = true;
        }
        return true;
    });
    if (window != Window::None)
        return window == Window::Found;
    if (!extent.Any())
        return false;
    bounds = extent.Box();
    return true;
}

} // namespace metafiledetail
