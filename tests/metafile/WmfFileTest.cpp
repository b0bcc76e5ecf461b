// Loading WMF files whose header fields disagree with the records: the
// platform reads the records up to their end record, whatever the file's
// size and largest-record fields say, and so do we, within the file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "MetafileBuilders.h"
#include "graphics/WmfRecords.h"
#include "tests/support/FastestTime.h"

using namespace metafiledetail;

namespace {

constexpr std::uint32_t kBlue = 0x0000FF, kGrey = 0x808080;

// A 100 x 100 picture with a blue square at (20, 20)-(60, 60).
WmfBuilder BlueSquare() {
    WmfBuilder w;
    w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
    w.Record(META_CREATEBRUSHINDIRECT, {0, 0, 0xFF, 0}).Record(META_SELECTOBJECT, {0});
    w.Record(META_RECTANGLE, {60, 60, 20, 20});
    return w;
}

void PutWord32(Bytes& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST(WmfFile, HeaderFieldsThatDisagreeWithTheRecordsStillLoad) {
    constexpr std::size_t placeable = 22, sizeField = 6, largestField = 12;
    struct Case {
        const char* name;
        bool placeable;
        std::function<void(Bytes&, std::size_t)> damage; // header offset
    };
    const Case cases[] = {
        // Writers that count the placeable header in the size, or give none.
        {"size-counts-the-placeable-header", true,
         [](Bytes& f, std::size_t h) { PutWord32(f, h + sizeField, std::uint32_t(f.size() / 2)); }},
        {"size-far-past-the-end", true,
         [](Bytes& f, std::size_t h) { PutWord32(f, h + sizeField, 0x7FFFFFFF); }},
        {"size-zero", true, [](Bytes& f, std::size_t h) { PutWord32(f, h + sizeField, 0); }},
        {"plain-size-past-the-end", false,
         [](Bytes& f, std::size_t h) { PutWord32(f, h + sizeField, 0x10000); }},
        {"largest-record-zero", true,
         [](Bytes& f, std::size_t h) { PutWord32(f, h + largestField, 0); }},
        {"largest-record-huge", true,
         [](Bytes& f, std::size_t h) { PutWord32(f, h + largestField, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.placeable ? BlueSquare().Placeable(100, 100, 96) : BlueSquare().Plain();
        c.damage(file, c.placeable ? placeable : 0);
        TMetafile m;
        LoadMetafile(m, file);
        EXPECT_EQ(m.Width(), 100);
        EXPECT_EQ(m.Height(), 100);
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(kGrey));
        EXPECT_EQ(RgbAt(out, 40, 40), kBlue);
        EXPECT_EQ(RgbAt(out, 80, 80), kGrey);
    }
}

TEST(WmfFile, RecordsPastTheEndOfAShortFileAreNotRead) {
    // The size field says more than is there and the last record is cut
    // short: what is complete is drawn, nothing past the bytes is read.
    Bytes file = BlueSquare()
                     .Record(META_CREATEBRUSHINDIRECT, {0, 0xFF00, 0, 0})
                     .Record(META_SELECTOBJECT, {1})
                     .RawRecord(200, META_RECTANGLE, {0, 0, 0, 0})
                     .Placeable(100, 100, 96);
    file.resize(file.size() - 6); // no end record
    PutWord32(file, 22 + 6, 0x00100000);
    TMetafile m;
    LoadMetafile(m, file);
    TBitmap out;
    Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(kGrey));
    EXPECT_EQ(RgbAt(out, 40, 40), kBlue);
    EXPECT_EQ(RgbAt(out, 10, 10), kGrey);
}

// Seconds to draw (best of three) a file whose object table of n slots is
// filled by n brushes, then given n more while full (each freed again).
double SecondsWithFullTable(int n) {
    WmfBuilder w;
    w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {10, 10});
    for (int i = 0; i < 2 * n; ++i)
        w.Record(META_CREATEBRUSHINDIRECT, {0, i & 0xFF, 0, 0});
    TMetafile m;
    LoadMetafile(m, w.Placeable(10, 10, 96, n));
    return testsupport::FastestThreadSeconds([&] {
        TBitmap out;
        Render(m, out, 10, 10, Rect(0, 0, 10, 10), TColor(kGrey));
    });
}

TEST(WmfFile, FindingAFreeObjectSlotCostsNoMoreAsTheTableFills) {
    // Ten times the slots and records: about ten times the time (a search
    // of the table per record would be a hundred).
    const double small = SecondsWithFullTable(4000), large = SecondsWithFullTable(40000);
    EXPECT_LT(large, 30 * small + 0.05) << small << " s against " << large << " s";
}

} // namespace
