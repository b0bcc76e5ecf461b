// TMetafile playback: records stretched into the destination, the unpainted
// area left alone, plain WMF sizes, and damaged records that end or are
// skipped without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MetafileBuilders.h"
#include "base/rtl/AllocationLimit.h"
#include "graphics/Canvas.h"
#include "graphics/EmfRecords.h"
#include "graphics/WmfRecords.h"

namespace {

using namespace metafiledetail;

// These colours are 0xRRGGBB, the form RgbAt returns, so they are compared with pixels directly.
// Records hold COLORREFs with red in the low byte and need RgbBytes first. The background grey has
// equal components and reads the same in either order.
constexpr std::uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00, kGrey = 0x808080;
constexpr TColor kGreyColor = TColor(0x808080);
constexpr std::int64_t kOne = 0x3F800000; // 1.0f, for the source transforms of blits

// Brush records: solid colour `rgb` into object slot/handle 0 or 1.
Bytes RgbBytes(std::uint32_t rgb) {
    Bytes b;
    // Red and blue change places: 0xFF0000 becomes 0x0000FF. Callers then take c[0] as red, c[1]
    // as green and c[2] as blue, and pack them into 16-bit or 32-bit record values.
    Put32(b, ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)); // COLORREF
    return b;
}

// WMF: a solid brush selected, a null pen, then a rectangle.
WmfBuilder& WmfFill(WmfBuilder& w, std::uint32_t rgb, int l, int t, int r, int b) {
    Bytes c = RgbBytes(rgb);
    w.Record(META_CREATEBRUSHINDIRECT, {0, c[0] | (c[1] << 8), c[2], 0}); // solid
    w.Record(META_SELECTOBJECT, {0});
    w.Record(META_SELECTOBJECT, {0x8000 | 8}); // (bad index: skipped)
    w.Record(META_RECTANGLE, {b, r, t, l});
    w.Record(META_DELETEOBJECT, {0});
    return w;
}

EmfBuilder& EmfFill(EmfBuilder& e, std::uint32_t rgb, int l, int t, int r, int b) {
    Bytes c = RgbBytes(rgb);
    e.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, c[0] | (c[1] << 8) | (c[2] << 16), 0});
    e.Record(EMR_SELECTOBJECT, {1});
    e.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}); // stock NULL_PEN
    e.Record(EMR_RECTANGLE, {l, t, r, b});
    e.Record(EMR_SELECTOBJECT, {0x80000000LL | 0});
    e.Record(EMR_DELETEOBJECT, {1});
    return e;
}

TEST(Playback, RecordsLandStretchedInTheDestinationAndLeaveTheRestAlone) {
    // A 100 x 100 picture with a blue square at (20, 20)-(60, 60), drawn at
    // twice its size at (10, 10) over grey.
    WmfBuilder wmf;
    wmf.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
    WmfFill(wmf, kBlue, 20, 20, 60, 60);
    EmfBuilder emf;
    EmfFill(emf, kBlue, 20, 20, 60, 60);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"placeable-wmf", wmf.Placeable(100, 100, 96)},
                          {"plain-wmf", wmf.Plain()},
                          {"emf", emf.File(100, 100)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        LoadMetafile(m, c.file);
        EXPECT_TRUE(m.Transparent());
        EXPECT_EQ(m.Width(), MulDiv(100, ScreenPixelsPerInch(), 96));
        TBitmap out;
        Render(m, out, 220, 220, Rect(10, 10, 210, 210), kGreyColor);
        struct Probe {
            int x, y;
            std::uint32_t rgb;
        };
        for (Probe p : {Probe{52, 52, kBlue}, Probe{128, 128, kBlue}, Probe{90, 90, kBlue},
                        Probe{48, 48, kGrey}, Probe{132, 132, kGrey}, Probe{5, 5, kGrey},
                        Probe{215, 215, kGrey}}) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(RgbAt(out, p.x, p.y), p.rgb);
        }
        // A copy draws the same, and the bytes written are the bytes read.
        TMetafile copy;
        copy.Assign(&m);
        TBitmap again;
        Render(copy, again, 220, 220, Rect(10, 10, 210, 210), kGreyColor);
        EXPECT_EQ(RgbAt(again, 128, 128), kBlue);
        TMemoryStream saved;
        m.SaveToStream(saved);
        ASSERT_EQ(std::size_t(saved.Size()), c.file.size());
        EXPECT_EQ(0, std::memcmp(saved.Memory(), c.file.data(), c.file.size()));
    }
}

TEST(Playback, PlainWmfSizeComesFromItsWindow) {
    // The window set before anything is drawn gives the size; without one,
    // the box of what the records draw does (a window set late included).
    struct Case {
        const char* name;
        std::initializer_list<int> window; // y, x of SetWindowExt, empty for none
        bool drawFirst;                    // a rectangle (10, 20)-(410, 320) before the window
        int width, height;                 // at 96 pixels per inch
    };
    const Case cases[] = {
        {"window-200x100", {100, 200}, false, 200, 100},
        {"no-window-nothing-drawn", {}, false, 256, 256},
        {"large-window-scaled-to-1024", {2048, 4096}, false, 1024, 512},
        {"no-window-drawing", {}, true, 400, 300},
        {"window-set-after-drawing", {100, 100}, true, 400, 300},
    };
    SetScreenPixelsPerInch(96);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder w;
        if (c.drawFirst)
            w.Record(META_RECTANGLE, {320, 410, 20, 10});
        if (c.window.size())
            w.Record(META_SETWINDOWEXT, c.window);
        TMetafile m;
        LoadMetafile(m, w.Plain());
        EXPECT_FALSE(m.Enhanced());
        EXPECT_EQ(m.Width(), c.width);
        EXPECT_EQ(m.Height(), c.height);
    }
    ResetScreenSettings();
}

TEST(Playback, DamagedRecordsEndThePictureOrAreSkipped) {
    // Each file paints red at the left, has one damaged record, then paints
    // green at the right: a lying size ends the picture (no green), a record
    // that cannot be used is skipped (green).
    Bytes hugeDib = SolidDib(0, 0, 255, 100000, 100000); // claims 30 GB, holds 48 bytes
    Bytes farDib = SolidDib(0, 0, 255);
    struct Case {
        const char* name;
        Bytes file;
        bool greenDrawn;
    };
    std::vector<Case> cases;
    auto wmfCase = [&](const char* name, auto damage, bool green) {
        WmfBuilder w;
        w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
        WmfFill(w, kRed, 0, 0, 50, 100);
        damage(w);
        WmfFill(w, kGreen, 50, 0, 100, 100);
        cases.push_back({name, w.Placeable(100, 100, 96), green});
    };
    auto emfCase = [&](const char* name, auto damage, bool green) {
        EmfBuilder e;
        EmfFill(e, kRed, 0, 0, 50, 100);
        damage(e);
        EmfFill(e, kGreen, 50, 0, 100, 100);
        cases.push_back({name, e.File(100, 100), green});
    };
    wmfCase(
        "wmf-record-size-zero", [](WmfBuilder& w) { w.RawRecord(0, META_RECTANGLE, {}); }, false);
    wmfCase(
        "wmf-record-size-past-end",
        [](WmfBuilder& w) {
            w.RawRecord(0x7FFFFFFF, META_RECTANGLE, {0, 0});
        },
        false);
    wmfCase(
        "wmf-object-index-out-of-range",
        [](WmfBuilder& w) {
            w.Record(META_SELECTOBJECT, {999}).Record(META_DELETEOBJECT, {65535});
        },
        true);
    wmfCase(
        "wmf-polygon-count-lies",
        [](WmfBuilder& w) {
            w.Record(META_POLYGON, {30000, 1, 2, 3, 4});
        },
        true);
    wmfCase(
        "wmf-polypolygon-counts-lie",
        [](WmfBuilder& w) {
            w.Record(META_POLYPOLYGON, {3, 60000, 60000});
        },
        true);
    wmfCase(
        "wmf-huge-embedded-bitmap",
        [&](WmfBuilder& w) {
            w.Record(META_STRETCHDIB, {0x0020, 0x00CC, 0, 4, 4, 0, 0, 100, 100, 0, 0}, hugeDib);
        },
        true);
    wmfCase(
        "wmf-absurd-extents",
        [](WmfBuilder& w) {
            w.Record(META_SAVEDC, {})
                .Record(META_SETWINDOWEXT, {1, 1})
                .Record(META_RECTANGLE, {32767, 32767, 30000, 30000})
                .Record(META_RESTOREDC, {-1});
        },
        true);
    wmfCase(
        "wmf-text-count-lies",
        [](WmfBuilder& w) {
            w.Record(META_EXTTEXTOUT, {10, 10, 5000, 0}, {'A', 'b'});
        },
        true);
    wmfCase(
        "wmf-restore-below-start",
        [](WmfBuilder& w) { w.Record(META_RESTOREDC, {-50}).Record(META_RESTOREDC, {7}); }, true);
    emfCase(
        "emf-record-size-unaligned",
        [](EmfBuilder& e) {
            e.RawRecord(EMR_RECTANGLE, 10, {0, 0, 0, 0, 0, 0, 0, 0});
        },
        false);
    emfCase(
        "emf-record-size-past-end",
        [](EmfBuilder& e) { e.RawRecord(EMR_RECTANGLE, 0x7FFFFFF0, {}); }, false);
    emfCase(
        "emf-handle-out-of-range",
        [](EmfBuilder& e) {
            e.Record(EMR_SELECTOBJECT, {5000})
                .Record(EMR_DELETEOBJECT, {0xFFFFFFF})
                .Record(EMR_CREATEBRUSHINDIRECT, {9999, 0, 0, 0});
        },
        true);
    emfCase(
        "emf-huge-embedded-bitmap",
        [&](EmfBuilder& e) {
            // StretchDIBits: bounds, dest, source, offsets of header and bits, usage, rop, dest
            // size.
            e.Record(EMR_STRETCHDIBITS,
                     {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, 40, 120, 48, 0, 0x00CC0020, 100, 100},
                     hugeDib);
        },
        true);
    emfCase(
        "emf-bitmap-offsets-outside-record",
        [&](EmfBuilder& e) {
            e.Record(EMR_STRETCHDIBITS,
                     {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0x7FFFFFF0, 40, 0xFFFFFFF0, 48, 0, 0x00CC0020,
                      100, 100},
                     farDib);
        },
        true);
    emfCase(
        "emf-polygon-count-lies",
        [](EmfBuilder& e) {
            e.Record(EMR_POLYGON16, {0, 0, 0, 0, 0x40000000});
        },
        true);
    emfCase(
        "emf-polypolygon-total-lies",
        [](EmfBuilder& e) {
            e.Record(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 3, 2, 2, 0, 0, 0, 0});
        },
        true);
    emfCase(
        "emf-text-offsets-lie",
        [](EmfBuilder& e) {
            e.Record(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 0x7FFFFFFF, 0x7FFFFFF0, 0, 0, 0,
                                       0, 0, 0xFFFFFFF0});
        },
        true);
    emfCase(
        "emf-absurd-transform",
        [](EmfBuilder& e) {
            Bytes big;
            for (float f : {1e30f, 0.f, 0.f, 1e30f, 1e30f, -1e30f}) {
                std::uint32_t v;
                std::memcpy(&v, &f, 4);
                Put32(big, v);
            }
            e.Record(EMR_SAVEDC, {})
                .Record(EMR_SETWORLDTRANSFORM, {}, big)
                .Record(EMR_RECTANGLE, {0, 0, 100, 100})
                .Record(EMR_RESTOREDC, {-1});
        },
        true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        ASSERT_NO_THROW(LoadMetafile(m, c.file));
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        EXPECT_EQ(RgbAt(out, 25, 50), kRed);
        EXPECT_EQ(RgbAt(out, 75, 50), c.greenDrawn ? kGreen : kGrey);
    }
}

// A 4 x 4 monochrome DIB (black and white) whose top left 2 x 2 pixels are 1.
Bytes QuarterMask() {
    return MonoDib(4, 4, [](int x, int y) { return x < 2 && y < 2; });
}

// The rightmost column of a 200 x 100 rendering that is not grey, or -1.
int RightmostInk(TBitmap& out) {
    int right = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (RgbAt(out, x, y) != kGrey)
                right = std::max(right, x);
    return right;
}

TEST(Playback, RecordsDrawWhereTheirParametersSay) {
    // 100 x 100 pictures drawn one to one over grey: each record's parameters
    // in the file's own order must come out in the right place.
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Probe> probes;
    };
    auto wmf = [](auto records) {
        WmfBuilder w;
        w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
        Bytes c = RgbBytes(kBlue);
        w.Record(META_CREATEBRUSHINDIRECT, {0, c[0] | (c[1] << 8), c[2], 0})
            .Record(META_SELECTOBJECT, {0}); // blue brush
        w.Record(META_CREATEPENINDIRECT, {5, 0, 0, 0, 0})
            .Record(META_SELECTOBJECT, {1}); // null pen
        records(w);
        return w.Placeable(100, 100, 96);
    };
    auto emf = [](auto records) {
        EmfBuilder e;
        Bytes c = RgbBytes(kBlue);
        e.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, c[0] | (c[1] << 8) | (c[2] << 16), 0})
            .Record(EMR_SELECTOBJECT, {1});
        e.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}); // NULL_PEN
        records(e);
        return e.File(100, 100);
    };
    Bytes red = SolidDib(255, 0, 0);
    std::vector<Case> cases = {
        {"wmf-ellipse",
         wmf([](WmfBuilder& w) {
             w.Record(META_ELLIPSE, {80, 80, 20, 20});
         }),
         {{50, 50, kBlue}, {22, 22, kGrey}, {50, 21, kBlue}}},
        // Pie: end radial, start radial, then the box, all y before x.
        {"wmf-pie",
         wmf([](WmfBuilder& w) {
             w.Record(META_PIE, {0, 50, 50, 100, 100, 100, 0, 0});
         }),
         {{70, 30, kBlue}, {30, 70, kGrey}, {30, 30, kGrey}}},
        {"wmf-polygon",
         wmf([](WmfBuilder& w) {
             w.Record(META_POLYGON, {3, 10, 90, 50, 10, 90, 90});
         }),
         {{50, 60, kBlue}, {15, 20, kGrey}}},
        {"wmf-roundrect",
         wmf([](WmfBuilder& w) {
             w.Record(META_ROUNDRECT, {40, 40, 90, 90, 10, 10});
         }),
         {{50, 50, kBlue}, {11, 11, kGrey}, {50, 11, kBlue}}},
        {"wmf-stretchdib",
         wmf([&](WmfBuilder& w) {
             w.Record(META_STRETCHDIB, {0x0020, 0x00CC, 0, 4, 4, 0, 0, 30, 30, 60, 60}, red);
         }),
         {{75, 75, kRed}, {55, 55, kGrey}, {89, 89, kRed}}},
        {"wmf-wide-pen-line",
         wmf([](WmfBuilder& w) {
             Bytes c = RgbBytes(kRed);
             w.Record(META_CREATEPENINDIRECT, {0, 6, 0, c[0] | (c[1] << 8), c[2]})
                 .Record(META_SELECTOBJECT, {2});
             w.Record(META_MOVETO, {50, 10}).Record(META_LINETO, {50, 90});
         }),
         {{50, 52, kRed}, {50, 56, kGrey}, {5, 50, kGrey}}},
        {"wmf-opaque-text-box",
         wmf([](WmfBuilder& w) {
             Bytes c = RgbBytes(kGreen);
             w.Record(META_SETBKCOLOR, {c[0] | (c[1] << 8), c[2]});
             w.Record(META_EXTTEXTOUT, {10, 10, 1, ETO_OPAQUE, 10, 10, 60, 40}, {' '});
         }),
         {{55, 35, kGreen}, {65, 45, kGrey}}},
        // The blit records count source rows from the top: rows 0-1 are red.
        {"wmf-dibbitblt-source-from-top",
         wmf([](WmfBuilder& w) {
             w.Record(META_DIBBITBLT, {0x0020, 0x00CC, 0, 0, 2, 4, 10, 10}, RedOverBlueDib());
         }),
         {{11, 10, kRed}, {11, 11, kRed}, {11, 12, kGrey}}},
        {"emf-extcreatepen-wide-line",
         emf([](EmfBuilder& e) {
             Bytes c = RgbBytes(kRed);
             std::int64_t color = c[0] | (c[1] << 8) | (c[2] << 16);
             e.Record(EMR_EXTCREATEPEN,
                      {2, 0, 0, 0, 0, PS_GEOMETRIC | PS_SOLID, 6, BS_SOLID, color, 0, 0});
             e.Record(EMR_SELECTOBJECT, {2})
                 .Record(EMR_MOVETOEX, {10, 50})
                 .Record(EMR_LINETO, {90, 50});
         }),
         {{50, 52, kRed}, {50, 56, kGrey}}},
        {"emf-pie",
         emf([](EmfBuilder& e) {
             e.Record(EMR_PIE, {0, 0, 100, 100, 100, 50, 50, 0});
         }),
         {{70, 30, kBlue}, {30, 70, kGrey}}},
        {"emf-polygon16",
         emf([](EmfBuilder& e) {
             Bytes pts;
             for (int v : {10, 90, 50, 10, 90, 90})
                 Put16(pts, std::uint32_t(v));
             e.Record(EMR_POLYGON16, {0, 0, 0, 0, 3}, pts);
         }),
         {{50, 60, kBlue}, {15, 20, kGrey}}},
        {"emf-bezier-path-filled",
         emf([](EmfBuilder& e) {
             Bytes pts;
             for (int v : {10, 10, 90, 10, 90, 90})
                 Put16(pts, std::uint32_t(v));
             e.Record(EMR_BEGINPATH, {})
                 .Record(EMR_MOVETOEX, {10, 90})
                 .Record(EMR_POLYBEZIERTO16, {0, 0, 0, 0, 3}, pts);
             e.Record(EMR_CLOSEFIGURE, {})
                 .Record(EMR_ENDPATH, {})
                 .Record(EMR_FILLPATH, {0, 0, 0, 0});
         }),
         {{40, 60, kBlue}, {85, 15, kGrey}}},
        {"emf-stretchdibits",
         emf([&](EmfBuilder& e) {
             e.Record(EMR_STRETCHDIBITS,
                      {0, 0, 0, 0, 60, 60, 0, 0, 4, 4, 80, 40, 120, 48, 0, 0x00CC0020, 30, 30},
                      red);
         }),
         {{75, 75, kRed}, {55, 55, kGrey}}},
        {"emf-bitblt-source-transform",
         emf([](EmfBuilder& e) {
             // 40 x 40 logical units from a source drawn at a tenth: the
             // whole 4 x 4 bitmap covers them.
             auto bits = [](float f) {
                 std::uint32_t v;
                 std::memcpy(&v, &f, 4);
                 return std::int64_t(v);
             };
             e.Record(EMR_BITBLT,
                      {0, 0, 0,          0, 10, 10, 40, 40,  0x00CC0020, 0,   0, bits(0.1f),
                       0, 0, bits(0.1f), 0, 0,  0,  0,  100, 40,         140, 48},
                      RedOverBlueDib());
         }),
         {{15, 15, kRed}, {45, 25, kRed}, {15, 45, kBlue}, {45, 48, kBlue}, {55, 55, kGrey}}},
        {"emf-setdibitstodevice-in-device-pixels",
         emf([&](EmfBuilder& e) {
             // Ten logical units to a pixel: the bitmap still covers 4 x 4 pixels.
             e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
                 .Record(EMR_SETWINDOWEXTEX, {1000, 1000})
                 .Record(EMR_SETVIEWPORTEXTEX, {100, 100});
             e.Record(EMR_SETDIBITSTODEVICE,
                      {0, 0, 0, 0, 100, 100, 0, 0, 4, 4, 76, 40, 116, 48, 0, 0, 4}, red);
         }),
         {{10, 10, kRed}, {13, 13, kRed}, {15, 15, kGrey}}},
        {"emf-gradient-rectangle",
         emf([](EmfBuilder& e) {
             // Two red vertices and a rectangle between them.
             Bytes v;
             for (int xy : {20, 80}) {
                 Put32(v, std::uint32_t(xy));
                 Put32(v, std::uint32_t(xy));
                 for (std::uint32_t c : {0xFF00u, 0u, 0u, 0u})
                     Put16(v, c);
             }
             Put32(v, 0);
             Put32(v, 1);
             e.Record(EMR_GRADIENTFILL, {0, 0, 0, 0, 2, 1, 0}, v);
         }),
         {{21, 21, kRed}, {78, 78, kRed}, {18, 50, kGrey}, {81, 50, kGrey}}},
        {"emf-anglearc-from-the-current-position",
         emf([](EmfBuilder& e) {
             // A line from (10, 50) to the arc's start at (80, 50), then the
             // upper half circle counterclockwise to (20, 50).
             e.Record(EMR_EXTCREATEPEN,
                      {2, 0, 0, 0, 0, PS_GEOMETRIC | PS_SOLID, 4, BS_SOLID, 0x0000FF, 0, 0});
             e.Record(EMR_SELECTOBJECT, {2}).Record(EMR_MOVETOEX, {10, 50});
             std::uint32_t start = 0, sweep;
             float f = 180;
             std::memcpy(&sweep, &f, 4);
             e.Record(EMR_ANGLEARC, {50, 50, 30, start, sweep});
         }),
         {{15, 50, kRed}, {50, 50, kRed}, {50, 20, kRed}, {50, 80, kGrey}, {50, 58, kGrey}}},
        {"emf-polydraw-with-close",
         emf([](EmfBuilder& e) {
             e.Record(EMR_EXTCREATEPEN,
                      {2, 0, 0, 0, 0, PS_GEOMETRIC | PS_SOLID, 4, BS_SOLID, 0x0000FF, 0, 0});
             e.Record(EMR_SELECTOBJECT, {2});
             Bytes tail;
             for (int v : {10, 10, 90, 10, 90, 90})
                 Put16(tail, std::uint32_t(v));
             for (std::uint8_t t : {6, 2, 2 | 1}) // move, line, line closing the figure
                 tail.push_back(t);
             e.Record(EMR_POLYDRAW16, {0, 0, 0, 0, 3}, tail);
         }),
         {{50, 10, kRed}, {90, 50, kRed}, {50, 50, kRed}, {20, 80, kGrey}}},
        {"emf-fillrgn-fills-the-region-not-its-box",
         emf([](EmfBuilder& e) {
             e.Record(EMR_FILLRGN, {0, 0, 0, 0, 64, 1},
                      RegionData({{10, 10, 40, 90}, {40, 60, 90, 90}}));
         }),
         {{20, 20, kBlue}, {60, 75, kBlue}, {60, 30, kGrey}, {95, 95, kGrey}}},
        {"emf-invertrgn",
         emf([](EmfBuilder& e) {
             e.Record(EMR_INVERTRGN, {0, 0, 0, 0, 48}, RegionData({{10, 10, 50, 50}}));
         }),
         {{20, 20, 0x7F7F7F}, {60, 60, kGrey}}},
        {"emf-framergn",
         emf([](EmfBuilder& e) {
             e.Record(EMR_FRAMERGN, {0, 0, 0, 0, 48, 1, 3, 3}, RegionData({{10, 10, 90, 90}}));
         }),
         {{11, 50, kBlue}, {50, 88, kBlue}, {50, 50, kGrey}, {5, 50, kGrey}}},
        {"emf-transparentblt",
         emf([](EmfBuilder& e) {
             // Blue is transparent: only the red top half shows.
             e.Record(EMR_TRANSPARENTBLT, {0, 0,    0, 0, 10, 10, 40,  40, 0xFF0000, 0,  0, kOne, 0,
                                           0, kOne, 0, 0, 0,  0,  108, 40, 148,      48, 4, 4},
                      RedOverBlueDib());
         }),
         {{20, 15, kRed}, {45, 25, kRed}, {20, 45, kGrey}, {5, 5, kGrey}}},
        {"emf-alphablend-opaque",
         emf([](EmfBuilder& e) {
             e.Record(EMR_ALPHABLEND, {0, 0,    0, 0, 10, 10, 40,  40, 0x00FF0000, 0,  0, kOne, 0,
                                       0, kOne, 0, 0, 0,  0,  108, 40, 148,        48, 4, 4},
                      RedOverBlueDib());
         }),
         {{20, 15, kRed}, {20, 45, kBlue}, {55, 55, kGrey}}},
        {"emf-plgblt-half-turn",
         emf([](EmfBuilder& e) {
             // Upper left corner to (50, 50), upper right to (10, 50), lower
             // left to (50, 10): the picture turned upside down.
             e.Record(EMR_PLGBLT, {0,    0, 0, 0, 50, 50,  10, 50,  50, 10, 0, 0, 4, 4, kOne, 0, 0,
                                   kOne, 0, 0, 0, 0,  140, 40, 180, 48, 0,  0, 0, 0, 0, 0,    0},
                      RedOverBlueDib());
         }),
         {{30, 45, kRed}, {30, 15, kBlue}, {55, 55, kGrey}}},
        {"emf-opaque-text-without-characters-fills-its-rectangle",
         emf([](EmfBuilder& e) {
             Bytes c = RgbBytes(kRed);
             e.Record(EMR_SETBKCOLOR, {c[0] | (c[1] << 8) | (c[2] << 16)});
             // ExtTextOutW at (10, 10): no characters, ETO_OPAQUE, rectangle 20, 20, 60, 60.
             e.Record(EMR_EXTTEXTOUTW,
                      {0, 0, 0, 0, 1, 0, 0, 10, 10, 0, 76, ETO_OPAQUE, 20, 20, 60, 60, 0});
             // The short form: no characters, its rectangle 70, 70, 90, 90.
             e.Record(EMR_SMALLTEXTOUT, {70, 70, 0, ETO_OPAQUE, 1, 0, 0, 70, 70, 90, 90});
         }),
         {{21, 21, kRed}, {59, 59, kRed}, {80, 80, kRed}, {15, 15, kGrey}, {65, 65, kGrey}}},
        // A 4 x 4 red source through a mask whose top left quarter only is
        // set: MaskBlt copies where the mask is 1 and leaves the rest (its
        // background operation keeps the destination); PlgBlt the same.
        {"emf-maskblt-draws-only-what-the-mask-selects",
         emf([&](EmfBuilder& e) {
             Bytes tail = SolidDib(255, 0, 0);
             Bytes mask = QuarterMask();
             tail.insert(tail.end(), mask.begin(), mask.end());
             e.Record(EMR_MASKBLT,
                      {0, 0, 0, 0, 10,  10, 4,   4,  0xAACC0020, 0, 0, kOne, 0,  0,   kOne,
                       0, 0, 0, 0, 128, 40, 168, 48, 0,          0, 0, 216,  48, 264, 16},
                      tail);
         }),
         {{10, 10, kRed}, {11, 11, kRed}, {12, 10, kGrey}, {10, 12, kGrey}, {13, 13, kGrey}}},
        {"emf-plgblt-draws-only-what-the-mask-selects",
         emf([&](EmfBuilder& e) {
             Bytes tail = SolidDib(255, 0, 0);
             Bytes mask = QuarterMask();
             tail.insert(tail.end(), mask.begin(), mask.end());
             e.Record(EMR_PLGBLT,
                      {0,    0, 0, 0, 10, 10,  14, 10,  10, 14, 0, 0, 4,   4,  kOne, 0, 0,
                       kOne, 0, 0, 0, 0,  140, 40, 180, 48, 0,  0, 0, 228, 48, 276,  16},
                      tail);
         }),
         {{10, 10, kRed}, {11, 11, kRed}, {12, 10, kGrey}, {10, 12, kGrey}, {13, 13, kGrey}}},
        // In a path bracket curves are figures of the path, not drawings.
        {"emf-curves-in-an-aborted-path-draw-nothing",
         emf([](EmfBuilder& e) {
             e.Record(EMR_BEGINPATH, {}).Record(EMR_ELLIPSE, {10, 10, 90, 90});
             e.Record(EMR_ROUNDRECT, {10, 10, 90, 90, 20, 20});
             e.Record(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
             e.Record(EMR_CHORD, {10, 10, 90, 90, 90, 50, 50, 10});
             e.Record(EMR_ABORTPATH, {});
         }),
         {{50, 50, kGrey}, {12, 50, kGrey}, {70, 30, kGrey}}},
        {"emf-pie-in-a-path-filled",
         emf([](EmfBuilder& e) {
             // Counterclockwise from the right to the top: the upper right quarter.
             e.Record(EMR_BEGINPATH, {}).Record(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
             e.Record(EMR_ENDPATH, {}).Record(EMR_FILLPATH, {0, 0, 0, 0});
         }),
         {{70, 30, kBlue}, {30, 30, kGrey}, {30, 70, kGrey}, {70, 70, kGrey}}},
        {"emf-pie-in-a-path-clockwise",
         emf([](EmfBuilder& e) {
             e.Record(EMR_SETARCDIRECTION, {AD_CLOCKWISE}).Record(EMR_BEGINPATH, {});
             e.Record(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
             e.Record(EMR_ENDPATH, {}).Record(EMR_FILLPATH, {0, 0, 0, 0});
         }),
         {{70, 30, kGrey}, {30, 30, kBlue}, {30, 70, kBlue}, {70, 70, kBlue}}},
        {"emf-stretchdibits-with-a-colour-table-cut-short",
         emf([](EmfBuilder& e) {
             // 4 x 4 at 8 bits with two of its 256 colours: red, then blue.
             Bytes dib;
             for (std::uint32_t v : {40u, 4u, 4u})
                 Put32(dib, v);
             Put16(dib, 1);
             Put16(dib, 8);
             for (int i = 0; i < 6; ++i)
                 Put32(dib, 0);
             Put32(dib, 0x00FF0000); // red as RGBQUAD
             Put32(dib, 0x000000FF); // blue
             // Rows bottom first: the lower two of blue, the upper two of red.
             for (std::uint32_t row : {0x01010101u, 0x01010101u, 0u, 0u})
                 Put32(dib, row);
             e.Record(EMR_STRETCHDIBITS,
                      {0, 0, 0, 0, 10, 10, 0, 0, 4, 4, 80, 48, 128, 16, 0, 0x00CC0020, 40, 40},
                      dib);
         }),
         {{20, 15, kRed}, {45, 25, kRed}, {20, 45, kBlue}, {55, 55, kGrey}}},
        {"emf-stretchblt-of-a-top-down-dib-counts-rows-from-the-top",
         emf([](EmfBuilder& e) {
             // Top-down: its two upper rows (first in memory) red, the rest blue.
             Bytes dib = RedOverBlueDib();
             for (int i = 0; i < 4; ++i)
                 dib[8 + i] = std::uint8_t(std::uint32_t(-4) >> (8 * i)); // biHeight
             std::rotate(dib.begin() + 40, dib.begin() + 40 + 24, dib.end());
             // The source rectangle: the upper two rows, stretched over 40 x 40.
             e.Record(EMR_STRETCHBLT, {0, 0,    0, 0, 10, 10, 40,  40, 0x00CC0020, 0,  0, kOne, 0,
                                       0, kOne, 0, 0, 0,  0,  108, 40, 148,        48, 4, 2},
                      dib);
         }),
         {{30, 15, kRed}, {30, 45, kRed}, {55, 55, kGrey}}},
        // The platform does not delete a selected object: it goes on drawing
        // with it, and a new object in its slot is not selected by that.
        {"emf-objects-deleted-while-selected-stay-in-use",
         emf([](EmfBuilder& e) {
             e.Record(EMR_CREATEBRUSHINDIRECT, {3, 0, 0x0000FF, 0}); // red
             e.Record(EMR_CREATEPEN, {4, PS_SOLID, 3, 0, 0xFF0000}); // blue
             e.Record(EMR_SELECTOBJECT, {3}).Record(EMR_SELECTOBJECT, {4});
             e.Record(EMR_DELETEOBJECT, {3}).Record(EMR_DELETEOBJECT, {4});
             e.Record(EMR_CREATEBRUSHINDIRECT, {3, 0, 0x00FF00, 0}); // green, not selected
             e.Record(EMR_RECTANGLE, {10, 10, 60, 60});
         }),
         {{30, 30, kRed}, {10, 30, kBlue}, {70, 70, kGrey}}},
        // A palette is no brush: selecting it as an object leaves the blue
        // brush; selected by its own record, a DIB of palette indexes takes
        // its colours.
        {"emf-palettes",
         emf([](EmfBuilder& e) {
             Bytes entries{255, 0, 0, 0, 0, 255, 0, 0}; // red, green
             e.Record(EMR_CREATEPALETTE, {3, (2 << 16) | 0x300}, entries);
             e.Record(EMR_SELECTOBJECT, {3}).Record(EMR_RECTANGLE, {0, 0, 20, 20});
             e.Record(EMR_SELECTPALETTE, {3}).Record(EMR_REALIZEPALETTE, {});
             // 4 x 4 at 8 bits, two colours that are palette indexes 1 and 0;
             // every pixel 0, so palette entry 1.
             Bytes dib;
             for (std::uint32_t v : {40u, 4u, 4u})
                 Put32(dib, v);
             Put16(dib, 1);
             Put16(dib, 8);
             for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u})
                 Put32(dib, v);
             Put16(dib, 1);
             Put16(dib, 0);
             dib.resize(dib.size() + 16, 0);
             e.Record(EMR_STRETCHDIBITS,
                      {0, 0, 0, 0, 40, 40, 0, 0, 4, 4, 80, 44, 124, 16, DIB_PAL_COLORS, 0x00CC0020,
                       40, 40},
                      dib);
         }),
         {{10, 10, kBlue}, {60, 60, kGreen}, {30, 30, kGrey}}},
        {"emf-polytextout-draws-each-block",
         emf([](EmfBuilder& e) {
             Bytes c = RgbBytes(kRed);
             e.Record(EMR_SETBKCOLOR, {c[0] | (c[1] << 8) | (c[2] << 16)});
             // Two blocks without characters, each filling its opaque rectangle.
             e.Record(EMR_POLYTEXTOUTW,
                      {0,  0,  0,  0, 1,  0,  0, 2,   10,         10, 0,  120, ETO_OPAQUE, 10,
                       10, 30, 30, 0, 50, 50, 0, 120, ETO_OPAQUE, 50, 50, 70,  70,         0});
         }),
         {{20, 20, kRed}, {60, 60, kRed}, {40, 40, kGrey}}},
        {"emf-anisotropic-mapping",
         emf([](EmfBuilder& e) {
             e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
                 .Record(EMR_SETWINDOWEXTEX, {10, 10})
                 .Record(EMR_SETVIEWPORTEXTEX, {100, 100});
             e.Record(EMR_RECTANGLE, {2, 2, 5, 5});
         }),
         {{30, 30, kBlue}, {15, 15, kGrey}, {55, 55, kGrey}}},
        {"emf-world-transform",
         emf([](EmfBuilder& e) {
             Bytes x;
             for (float f : {2.f, 0.f, 0.f, 2.f, 0.f, 0.f}) {
                 std::uint32_t v;
                 std::memcpy(&v, &f, 4);
                 Put32(x, v);
             }
             e.Record(EMR_SETWORLDTRANSFORM, {}, x).Record(EMR_RECTANGLE, {10, 10, 20, 20});
         }),
         {{30, 30, kBlue}, {15, 15, kGrey}, {45, 45, kGrey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        LoadMetafile(m, c.file);
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(RgbAt(out, p.x, p.y), p.rgb);
        }
    }
}

TEST(Playback, PatternBrushesShareOneBudget) {
    // Three 256 x 256 pattern brushes (a quarter MiB of pixels each) under a
    // limit of 600 KiB: the third becomes black; the first still draws red.
    Bytes dib;
    for (std::uint32_t v : {40u, 256u, 256u, 1u | (1u << 16), 0u, 0u, 0u, 0u, 0u, 0u})
        Put32(dib, v);
    Put32(dib, 0x00FF0000); // both colours red
    Put32(dib, 0x00FF0000);
    dib.resize(dib.size() + 256 * 32, 0x55);
    EmfBuilder e;
    for (int slot : {1, 2, 3})
        e.Record(EMR_CREATEDIBPATTERNBRUSHPT, {slot, 0, 32, 48, 80, 256 * 32}, dib);
    e.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}); // NULL_PEN
    e.Record(EMR_SELECTOBJECT, {3}).Record(EMR_RECTANGLE, {0, 0, 30, 30});
    e.Record(EMR_SELECTOBJECT, {1}).Record(EMR_RECTANGLE, {50, 50, 80, 80});
    const std::uint64_t limit = PixelAllocationLimit();
    SetPixelAllocationLimit(600 * 1024);
    TMetafile m;
    LoadMetafile(m, e.File(100, 100));
    TBitmap out;
    Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
    SetPixelAllocationLimit(limit);
    EXPECT_EQ(RgbAt(out, 10, 10), 0x000000u);
    EXPECT_EQ(RgbAt(out, 60, 60), kRed);

    // Brushes deleted while saved states still hold them count until they
    // are gone: the third one made after two such is black again.
    EmfBuilder held;
    for (int i = 0; i < 3; ++i) {
        held.Record(EMR_CREATEDIBPATTERNBRUSHPT, {1, 0, 32, 48, 80, 256 * 32}, dib);
        held.Record(EMR_SELECTOBJECT, {1});
        if (i < 2)
            held.Record(EMR_SAVEDC, {}).Record(EMR_DELETEOBJECT, {1});
    }
    held.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}).Record(EMR_RECTANGLE, {0, 0, 30, 30});
    SetPixelAllocationLimit(600 * 1024);
    LoadMetafile(m, held.File(100, 100));
    Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
    SetPixelAllocationLimit(limit);
    EXPECT_EQ(RgbAt(out, 10, 10), 0x000000u);
}

TEST(Playback, FontWeightAndItalicsAreDrawn) {
    // "HHHH" 30 px high in DejaVu Sans from an EMF font record and a WMF one:
    // bold inks clearly more than regular, italic leans (its top row of ink
    // starts further right than its bottom row).
    struct Ink {
        int pixels = 0;
        int topLeft = 1000, bottomLeft = 1000;
    };
    auto inkOf = [](TBitmap& out) {
        Ink ink;
        int top = -1, bottom = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (RgbAt(out, x, y) != kGrey) {
                    ++ink.pixels;
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        for (int x = 0; x < 200; ++x) {
            if (ink.topLeft == 1000 && RgbAt(out, x, top + 2) != kGrey)
                ink.topLeft = x;
            if (ink.bottomLeft == 1000 && RgbAt(out, x, bottom - 2) != kGrey)
                ink.bottomLeft = x;
        }
        return ink;
    };
    auto emf = [](int weight, int italic) {
        EmfBuilder e;
        Bytes face;
        for (char c : std::string("DejaVu Sans"))
            Put16(face, std::uint8_t(c));
        face.resize(64 + 8 * 4, 0);
        e.Record(EMR_EXTCREATEFONTINDIRECTW, {1, -30, 0, 0, 0, weight, italic}, face);
        e.Record(EMR_SELECTOBJECT, {1}).Record(EMR_SETBKMODE, {TRANSPARENT});
        Bytes text;
        for (int i = 0; i < 4; ++i)
            Put16(text, 'H');
        // ExtTextOutW: bounds, mode, scales, then the text block at 36.
        e.Record(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 4, 76, 0, 0, 0, 0, 0, 0}, text);
        return e.File(200, 100);
    };
    auto wmf = [](int weight, int italic) {
        WmfBuilder w;
        w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 200}); // y, x
        Bytes font;
        for (int v : {-30, 0, 0, 0, weight})
            Put16(font, std::uint32_t(v) & 0xFFFF);
        font.push_back(std::uint8_t(italic));
        font.resize(font.size() + 7, 0);
        for (char c : std::string("DejaVu Sans"))
            font.push_back(std::uint8_t(c));
        font.push_back(0);
        w.Record(META_CREATEFONTINDIRECT, {}, font)
            .Record(META_SELECTOBJECT, {0})
            .Record(META_SETBKMODE, {TRANSPARENT});
        w.Record(META_TEXTOUT, {4, 'H' | ('H' << 8), 'H' | ('H' << 8), 10, 10});
        return w.Placeable(200, 100, 96);
    };
    const std::pair<const char*, std::function<Bytes(int, int)>> makers[] = {{"emf", emf},
                                                                             {"wmf", wmf}};
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        Ink ink[3];
        const int styles[3][2] = {{FW_NORMAL, 0}, {FW_BOLD, 0}, {FW_NORMAL, 1}};
        for (int i = 0; i < 3; ++i) {
            TMetafile m;
            LoadMetafile(m, make(styles[i][0], styles[i][1]));
            TBitmap out;
            Render(m, out, 200, 100, Rect(0, 0, 200, 100), kGreyColor);
            ink[i] = inkOf(out);
        }
        ASSERT_GT(ink[0].pixels, 100);
        EXPECT_GT(ink[1].pixels, ink[0].pixels * 6 / 5);
        EXPECT_LE(std::abs(ink[0].topLeft - ink[0].bottomLeft), 1);
        EXPECT_GE(ink[2].topLeft - ink[2].bottomLeft, 3);
    }
}

TEST(Playback, WmfTextJustificationWidensTheText) {
    // "H H" one to one, then with 30 units of break extra over its one space.
    auto inkRight = [](bool justified) {
        WmfBuilder w;
        w.Record(META_SETWINDOWORG, {0, 0})
            .Record(META_SETWINDOWEXT, {100, 200})
            .Record(META_SETBKMODE, {TRANSPARENT});
        if (justified)
            w.Record(META_SETTEXTJUSTIFICATION, {1, 30}); // break count, break extra
        w.Record(META_TEXTOUT, {3, 'H' | (' ' << 8), 'H', 10, 10});
        TMetafile m;
        LoadMetafile(m, w.Placeable(200, 100, 96));
        TBitmap out;
        Render(m, out, 200, 100, Rect(0, 0, 200, 100), kGreyColor);
        return RightmostInk(out);
    };
    int plain = inkRight(false);
    ASSERT_GT(plain, 10);
    EXPECT_EQ(inkRight(true), plain + 30);
}

TEST(Playback, EmfTextJustificationWidensTheText) {
    // "H H", then with 40 units of break extra over its one space.
    auto inkRight = [](bool justified) {
        EmfBuilder e;
        e.Record(EMR_SETBKMODE, {TRANSPARENT});
        if (justified)
            e.Record(EMR_SETTEXTJUSTIFICATION, {40, 1}); // break extra, break count
        Bytes text;
        for (char c : std::string("H H"))
            Put16(text, std::uint8_t(c));
        e.Record(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 3, 76, 0, 0, 0, 0, 0, 0}, text);
        TMetafile m;
        LoadMetafile(m, e.File(200, 100));
        TBitmap out;
        Render(m, out, 200, 100, Rect(0, 0, 200, 100), kGreyColor);
        return RightmostInk(out);
    };
    const int plain = inkRight(false);
    ASSERT_GT(plain, 10);
    EXPECT_EQ(inkRight(true), plain + 40);
}

TEST(Playback, SmallTextOutDrawsItsCharacters) {
    // One-byte and UTF-16 characters, without a clip rectangle.
    for (bool small : {true, false}) {
        SCOPED_TRACE(small);
        Bytes text;
        for (char c : std::string("HHH")) {
            text.push_back(std::uint8_t(c));
            if (!small)
                text.push_back(0);
        }
        EmfBuilder e;
        e.Record(EMR_SMALLTEXTOUT, {10, 10, 3, 0x100 | (small ? 0x200 : 0), 1, 0, 0}, text);
        TMetafile m;
        LoadMetafile(m, e.File(100, 100));
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), kGreyColor);
        int inked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                inked += RgbAt(out, x, y) != kGrey;
        EXPECT_GT(inked, 20);
        EXPECT_EQ(RgbAt(out, 5, 5), kGrey); // nothing left of and above the reference point
    }
}

} // namespace

TEST(Playback, EmfOneByteTextIsInTheSelectedFontsCharacterSet) {
    // A Shift-JIS font: the bytes 82 A0 of ExtTextOutA and of the short
    // text record are the one character U+3042, as ExtTextOutW gives it.
    auto draw = [](std::uint32_t type, const Bytes& text, std::int64_t count) {
        EmfBuilder e;
        Bytes face(64 + 8 * 4, 0);
        e.Record(EMR_EXTCREATEFONTINDIRECTW,
                 {1, -30, 0, 0, 0, 400, std::int64_t(SHIFTJIS_CHARSET) << 24}, face);
        e.Record(EMR_SELECTOBJECT, {1}).Record(EMR_SETBKMODE, {TRANSPARENT});
        if (type == EMR_SMALLTEXTOUT)
            e.Record(EMR_SMALLTEXTOUT, {10, 10, count, 0x100 | 0x200, 1, 0, 0}, text);
        else
            e.Record(type, {0, 0, 0, 0, 1, 0, 0, 10, 10, count, 76, 0, 0, 0, 0, 0, 0}, text);
        TMetafile m;
        LoadMetafile(m, e.File(100, 60));
        auto out = std::make_unique<TBitmap>();
        Render(m, *out, 100, 60, Rect(0, 0, 100, 60), kGreyColor);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x)
                pixels.push_back(RgbAt(*out, x, y));
        return pixels;
    };
    const std::vector<std::uint32_t> wide = draw(EMR_EXTTEXTOUTW, {0x42, 0x30}, 1);
    EXPECT_NE(std::count(wide.begin(), wide.end(), kGrey), std::ptrdiff_t(wide.size()));
    EXPECT_EQ(draw(EMR_EXTTEXTOUTA, {0x82, 0xA0}, 2), wide);
    EXPECT_EQ(draw(EMR_SMALLTEXTOUT, {0x82, 0xA0}, 2), wide);
}
