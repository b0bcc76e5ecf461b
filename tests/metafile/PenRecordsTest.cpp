// Pen records of EMF playback: an extended pen's end caps and joins, the
// miter limit record, and cosmetic pens that stay one pixel under a mapping.
#include <gtest/gtest.h>

#include <vector>

#include "MetafileBuilders.h"
#include "base/gdi/gdi.h"
#include "graphics/EmfRecords.h"

namespace {

using namespace metafiledetail;

constexpr std::uint32_t kRedRgb = 0xFF0000, kGreyRgb = 0x808080;
constexpr std::int64_t kRedColorRef = 0x0000FF;

struct Probe {
    int x, y;
    std::uint32_t rgb;
};

// A 100 x 100 picture drawn one to one over grey.
void ExpectProbes(const Bytes& file, const std::vector<Probe>& probes) {
    TMetafile m;
    LoadMetafile(m, file);
    TBitmap out;
    Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(kGreyRgb));
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(RgbAt(out, p.x, p.y), p.rgb);
    }
}

// EMR_EXTCREATEPEN into handle 1 (no pattern bitmap), selected.
EmfBuilder& ExtPen(EmfBuilder& e, std::int64_t style, std::int64_t width) {
    e.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, style, width, BS_SOLID, kRedColorRef, 0, 0});
    return e.Record(EMR_SELECTOBJECT, {1});
}

// EMR_POLYLINE: a 20-unit pen from (30, 50) right to (60, 50), then down to (60, 90).
EmfBuilder& Corner(EmfBuilder& e) {
    return e.Record(EMR_POLYLINE, {0, 0, 0, 0, 3, 30, 50, 60, 50, 60, 90});
}

TEST(PenRecords, ExtendedPensKeepTheirCapsAndJoins) {
    struct Case {
        const char* name;
        std::int64_t style;
        std::int64_t miterLimit; // 0: no EMR_SETMITERLIMIT
        // (24, 50) lies 6 before the start, (68, 42) in the square corner
        // beyond a round join's reach, (66, 44) on a round join's rim.
        std::uint32_t beforeStart, corner, rim;
    };
    const Case cases[] = {
        {"round", PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 0, kRedRgb, kGreyRgb, kRedRgb},
        {"flat-miter", PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 0, kGreyRgb, kRedRgb,
         kRedRgb},
        {"square-bevel", PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 0, kRedRgb, kGreyRgb,
         kGreyRgb},
        // A right angle's miter is 1.41 pen widths: a limit of 1 bevels it.
        {"miter-limit-1", PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, kGreyRgb, kGreyRgb,
         kGreyRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder e;
        if (c.miterLimit)
            e.Record(EMR_SETMITERLIMIT, {c.miterLimit});
        ExtPen(e, c.style, 20);
        Corner(e);
        ExpectProbes(
            e.File(100, 100),
            {{24, 50, c.beforeStart}, {68, 42, c.corner}, {66, 44, c.rim}, {45, 50, kRedRgb}});
    }
}

TEST(PenRecords, CosmeticPensStayOnePixelUnderAMapping) {
    // Ten pixels per logical unit: a cosmetic pen of width 1 draws one row, a
    // geometric one ten.
    for (std::int64_t type : {std::int64_t(PS_COSMETIC), std::int64_t(PS_GEOMETRIC)}) {
        SCOPED_TRACE(type);
        EmfBuilder e;
        e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
            .Record(EMR_SETWINDOWEXTEX, {10, 10})
            .Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        ExtPen(e, type | PS_ENDCAP_FLAT, 1);
        e.Record(EMR_MOVETOEX, {1, 5}).Record(EMR_LINETO, {9, 5});
        bool wide = type == PS_GEOMETRIC;
        ExpectProbes(e.File(100, 100), {{50, 50, kRedRgb}, {50, 53, wide ? kRedRgb : kGreyRgb}});
    }
}

} // namespace
