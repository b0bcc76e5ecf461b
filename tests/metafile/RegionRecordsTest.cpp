// The region and clip records of both players: every EMF clip mode, the
// reset, holes, offsets, clip paths and saved states; WMF regions built from
// their scans, selected as the clip, filled, framed, painted and inverted;
// and the destination's own clip, which no record can leave.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "MetafileBuilders.h"
#include "graphics/Canvas.h"
#include "graphics/EmfRecords.h"
#include "graphics/WmfRecords.h"

namespace {

using namespace metafiledetail;

constexpr std::uint32_t kBlue = 0x0000FF, kGrey = 0x808080, kRed = 0xFF0000;
constexpr TColor kGreyColor = TColor(0x808080);

using Inside = std::function<bool(int, int)>;

bool In(int x, int y, int l, int t, int r, int b) {
    return x >= l && x < r && y >= t && y < b;
}

// Pixels of a 100 x 100 rendering, every second one, that are not `fill`
// where `inside` holds or not grey elsewhere; where `unsure` holds either will do.
int WrongPixels(TBitmap& out, const Inside& inside, std::uint32_t fill = kBlue,
                const Inside& unsure = nullptr) {
    int wrong = 0;
    for (int y = 1; y < 100; y += 2)
        for (int x = 1; x < 100; x += 2)
            if (!unsure || !unsure(x, y))
                wrong += RgbAt(out, x, y) != (inside(x, y) ? fill : kGrey);
    return wrong;
}

// EMR_EXTSELECTCLIPRGN with the region's size and the mode first.
void EmfClip(EmfBuilder& e, int mode, std::initializer_list<std::array<int, 4>> rects) {
    Bytes data = RegionData(rects);
    e.Record(EMR_EXTSELECTCLIPRGN, {std::int64_t(data.size()), mode}, data);
}

// A blue brush and no pen; `clip` adds the records under test; then a
// rectangle over the whole picture.
Bytes EmfPicture(const std::function<void(EmfBuilder&)>& clip) {
    EmfBuilder e;
    e.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF0000, 0})
        .Record(EMR_SELECTOBJECT, {1});             // blue brush (COLORREF 0x00FF0000)
    e.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}); // NULL_PEN
    clip(e);
    e.Record(EMR_RECTANGLE, {0, 0, 101, 101});
    return e.File(100, 100);
}

TEST(RegionRecords, EmfClipRecordsLetThroughExactlyTheirRegion) {
    auto twoSquares = [](int x, int y) {
        return In(x, y, 10, 10, 40, 40) || In(x, y, 60, 60, 90, 90);
    };
    auto middle = [](int x, int y) { return In(x, y, 30, 30, 70, 70); };
    struct Case {
        const char* name;
        Bytes file;
        Inside inside;
        Inside unsure = nullptr;
    };
    // Within a pixel and a half of the triangle (50,10)-(90,90)-(10,90).
    auto triangleDistance = [](int x, int y) {
        double px = x + 0.5, py = y + 0.5;
        double side = (std::abs(px - 50) - (py - 10) / 2) * 2 / std::sqrt(5.0);
        return std::max(side, std::max(10 - py, py - 90));
    };
    const Case cases[] = {
        {"copy of two disjoint squares", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{60, 60, 90, 90}, {10, 10, 40, 40}});
         }),
         twoSquares},
        {"xor", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{10, 10, 40, 40}, {60, 60, 90, 90}});
             EmfClip(e, RGN_XOR, {{30, 30, 70, 70}});
         }),
         [&](int x, int y) { return twoSquares(x, y) != middle(x, y); }},
        {"diff", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{10, 10, 40, 40}, {60, 60, 90, 90}});
             EmfClip(e, RGN_DIFF, {{30, 30, 70, 70}});
         }),
         [&](int x, int y) { return twoSquares(x, y) && !middle(x, y); }},
        {"or then and", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{10, 10, 40, 40}});
             EmfClip(e, RGN_OR, {{60, 60, 90, 90}});
             EmfClip(e, RGN_AND, {{0, 20, 100, 80}});
         }),
         [&](int x, int y) { return twoSquares(x, y) && y >= 20 && y < 80; }},
        {"no region resets the clip", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{10, 10, 40, 40}});
             e.Record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
         }),
         [](int, int) { return true; }},
        {"a meta region holds past a reset", EmfPicture([](EmfBuilder& e) {
             EmfClip(e, RGN_COPY, {{10, 10, 60, 60}});
             e.Record(EMR_SETMETARGN, {});
             EmfClip(e, RGN_COPY, {{40, 40, 90, 90}});
             e.Record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
         }),
         [](int x, int y) { return In(x, y, 10, 10, 60, 60); }},
        {"exclude makes a hole", EmfPicture([](EmfBuilder& e) {
             e.Record(EMR_EXCLUDECLIPRECT, {20, 30, 80, 70});
         }),
         [](int x, int y) { return !In(x, y, 20, 30, 80, 70); }},
        {"intersect then offset", EmfPicture([](EmfBuilder& e) {
             e.Record(EMR_INTERSECTCLIPRECT, {10, 10, 30, 30});
             e.Record(EMR_OFFSETCLIPRGN, {40, 20});
         }),
         [](int x, int y) { return In(x, y, 50, 30, 70, 50); }},
        {"a hole lives only until its saved state is restored", EmfPicture([](EmfBuilder& e) {
             e.Record(EMR_SAVEDC, {});
             e.Record(EMR_EXCLUDECLIPRECT, {0, 0, 100, 50});
             e.Record(EMR_RESTOREDC, {-1});
         }),
         [](int, int) { return true; }},
        {"clip path without a path leaves the clip",
         EmfPicture([](EmfBuilder& e) { e.Record(EMR_SELECTCLIPPATH, {RGN_COPY}); }),
         [](int, int) { return true; }},
        {"clip path of an ellipse", EmfPicture([](EmfBuilder& e) {
             e.Record(EMR_BEGINPATH, {}).Record(EMR_ELLIPSE, {10, 10, 90, 90});
             e.Record(EMR_ENDPATH, {}).Record(EMR_SELECTCLIPPATH, {RGN_COPY});
         }),
         [](int x, int y) { return std::hypot(x + 0.5 - 50, y + 0.5 - 50) < 40; },
         [](int x, int y) { return std::abs(std::hypot(x + 0.5 - 50, y + 0.5 - 50) - 40) < 1.5; }},
        {"clip path: the triangle, not its box", EmfPicture([](EmfBuilder& e) {
             Bytes pts;
             for (int v : {50, 10, 90, 90, 10, 90})
                 Put16(pts, std::uint32_t(v));
             e.Record(EMR_BEGINPATH, {}).Record(EMR_MOVETOEX, {50, 10});
             e.Record(EMR_POLYLINETO16, {0, 0, 0, 0, 3}, pts);
             e.Record(EMR_CLOSEFIGURE, {}).Record(EMR_ENDPATH, {});
             e.Record(EMR_SELECTCLIPPATH, {RGN_COPY});
         }),
         [&](int x, int y) { return triangleDistance(x, y) < 0; },
         [&](int x, int y) { return std::abs(triangleDistance(x, y)) < 1.5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        LoadMetafile(m, c.file);
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        EXPECT_EQ(WrongPixels(out, c.inside, kBlue, c.unsure), 0);
    }
}

TEST(RegionRecords, EmfRegionsFilledFramedPaintedAndInvertedAreInLogicalUnits) {
    // An L of two rectangles in logical units, under a mapping that doubles
    // them and moves them by (10, 0): it lands at (20, 10)-(50, 30) and
    // (20, 30)-(30, 90) on the picture's pixels.
    auto ell = [](int x, int y) { return In(x, y, 20, 10, 50, 30) || In(x, y, 20, 30, 30, 90); };
    Bytes region = RegionData({{5, 5, 20, 15}, {5, 15, 10, 45}});
    auto picture = [&](const std::function<void(EmfBuilder&)>& records) {
        EmfBuilder e;
        e.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF0000, 0}).Record(EMR_SELECTOBJECT, {1});
        e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        e.Record(EMR_SETWINDOWEXTEX, {50, 50}).Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        e.Record(EMR_SETVIEWPORTORGEX, {10, 0});
        records(e);
        return e.File(100, 100);
    };
    const std::int64_t size = std::int64_t(region.size());
    struct Case {
        const char* name;
        Bytes file;
        Inside inside;
        std::uint32_t fill;
    };
    const Case cases[] = {
        {"fill", picture([&](EmfBuilder& e) {
             e.Record(EMR_FILLRGN, {0, 0, 0, 0, size, 1}, region);
         }),
         ell, kBlue},
        {"paint", picture([&](EmfBuilder& e) {
             e.Record(EMR_PAINTRGN, {0, 0, 0, 0, size}, region);
         }),
         ell, kBlue},
        {"invert", picture([&](EmfBuilder& e) {
             e.Record(EMR_INVERTRGN, {0, 0, 0, 0, size}, region);
         }),
         ell, 0x7F7F7F},
        // One logical unit across and down: two pixels.
        {"frame", picture([&](EmfBuilder& e) {
             e.Record(EMR_FRAMERGN, {0, 0, 0, 0, size, 1, 1, 1}, region);
         }),
         [&](int x, int y) {
             return ell(x, y) &&
                    !(ell(x - 2, y) && ell(x + 2, y) && ell(x, y - 2) && ell(x, y + 2));
         },
         kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        LoadMetafile(m, c.file);
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        EXPECT_EQ(WrongPixels(out, c.inside, c.fill), 0);
    }
}

// A WMF region object: header words, then scans of (left, right) pairs.
Bytes WmfRegion(const std::vector<std::vector<int>>& scans) {
    // Each scan: top, bottom, then the pairs.
    Bytes b;
    std::vector<int> words{0, 6, 0, 0, 0, int(scans.size()), 0, 0, 0, 100, 100};
    for (const auto& s : scans) {
        int values = int(s.size()) - 2;
        words.push_back(values);
        words.insert(words.end(), s.begin(), s.end());
        words.push_back(values);
    }
    for (int w : words)
        Put16(b, std::uint32_t(w) & 0xFFFF);
    return b;
}

// Blue brush in slot 0, null pen in slot 1, a region of two rectangles in
// slot 2 and a red brush in slot 3; the records under test; a rectangle over
// all. The picture is 100 x 100 units.
Bytes WmfPicture(const std::function<void(WmfBuilder&)>& records, bool cover = true) {
    WmfBuilder w;
    w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
    w.Record(META_CREATEBRUSHINDIRECT, {0, 0, 0xFF, 0})
        .Record(META_SELECTOBJECT, {0});                                              // blue brush
    w.Record(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0}).Record(META_SELECTOBJECT, {1}); // null pen
    w.Record(META_CREATEREGION, {}, WmfRegion({{10, 40, 10, 30, 60, 90}, {60, 90, 60, 90}}));
    w.Record(META_CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0}); // red brush in slot 3
    records(w);
    if (cover)
        w.Record(META_RECTANGLE, {101, 101, 0, 0});
    return w.Placeable(100, 100, 96);
}

TEST(RegionRecords, WmfRegionsFromTheirScans) {
    auto region = [](int x, int y) {
        return In(x, y, 10, 10, 30, 40) || In(x, y, 60, 10, 90, 40) || In(x, y, 60, 60, 90, 90);
    };
    struct Case {
        const char* name;
        Bytes file;
        Inside inside;
        std::uint32_t fill;
    };
    const Case cases[] = {
        {"select clip region",
         WmfPicture([](WmfBuilder& w) { w.Record(META_SELECTCLIPREGION, {2}); }), region, kBlue},
        {"select object of a region clips too",
         WmfPicture([](WmfBuilder& w) { w.Record(META_SELECTOBJECT, {2}); }), region, kBlue},
        {"fill region with the brush in slot 3",
         WmfPicture(
             [](WmfBuilder& w) {
                 w.Record(META_FILLREGION, {2, 3});
             },
             false),
         region, kRed},
        {"paint region with the selected brush",
         WmfPicture([](WmfBuilder& w) { w.Record(META_PAINTREGION, {2}); }, false), region, kBlue},
        {"invert region",
         WmfPicture([](WmfBuilder& w) { w.Record(META_INVERTREGION, {2}); }, false), region,
         0x7F7F7F},
        {"frame region two units wide and one high",
         WmfPicture(
             [](WmfBuilder& w) {
                 w.Record(META_FRAMEREGION, {2, 3, 1, 2});
             },
             false),
         [&](int x, int y) {
             return region(x, y) &&
                    !(region(x - 2, y) && region(x + 2, y) && region(x, y - 1) && region(x, y + 1));
         },
         kRed},
        {"exclude and offset", WmfPicture([](WmfBuilder& w) {
             w.Record(META_EXCLUDECLIPRECT, {50, 50, 0, 0}); // (0,0)-(50,50)
             w.Record(META_OFFSETCLIPRGN, {10, 10});         // by (10, 10)
         }),
         // The clip without its hole was the whole surface: it moves too.
         [](int x, int y) { return x >= 10 && y >= 10 && !In(x, y, 10, 10, 60, 60); }, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        LoadMetafile(m, c.file);
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        EXPECT_EQ(WrongPixels(out, c.inside, c.fill), 0);
    }
    // Region units are the picture's: drawn twice as large, the clip doubles.
    TMetafile m;
    LoadMetafile(m, WmfPicture([](WmfBuilder& w) { w.Record(META_SELECTCLIPREGION, {2}); }));
    TBitmap out;
    Render(m, out, 200, 200, Rect(0, 0, 200, 200), kGreyColor);
    EXPECT_EQ(RgbAt(out, 150, 150), kBlue);
    EXPECT_EQ(RgbAt(out, 100, 150), kGrey);
    EXPECT_EQ(RgbAt(out, 25, 75), kBlue);
}

TEST(RegionRecords, NoRecordReachesOutsideTheDestinationsClip) {
    // The canvas clips to its left half; the files reset their clip and fill everything.
    const Bytes files[] = {
        EmfPicture([](EmfBuilder& e) {
            EmfClip(e, RGN_COPY, {{0, 0, 100, 100}});
            e.Record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
            EmfClip(e, RGN_OR, {{0, 0, 100, 100}});
        }),
        WmfPicture([](WmfBuilder& w) {
            w.Record(META_CREATEREGION, {}, WmfRegion({{0, 100, 0, 100}})); // slot 4: everything
            w.Record(META_SELECTCLIPREGION, {4});
        }),
    };
    for (const Bytes& file : files) {
        TMetafile m;
        LoadMetafile(m, file);
        TBitmap out;
        out.SetPixelFormat(pf24bit);
        out.SetSize(100, 100);
        out.Canvas()->Brush()->SetColor(kGreyColor);
        out.Canvas()->FillRect(Rect(0, 0, 100, 100));
        HDC dc = out.Canvas()->Handle();
        IntersectClipRect(dc, 0, 0, 50, 100);
        out.Canvas()->StretchDraw(Rect(0, 0, 100, 100), &m);
        EXPECT_EQ(RgbAt(out, 25, 50), kBlue);
        EXPECT_EQ(RgbAt(out, 75, 50), kGrey);
        // The playback leaves the canvas's clip as it found it.
        RECT box;
        GetClipBox(dc, &box);
        EXPECT_EQ(box, Rect(0, 0, 50, 100));
    }
}

} // namespace
