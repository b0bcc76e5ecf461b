// Playback time grows linearly with the file: a file creating eight times the
// objects into a table eight times as large takes about eight times as long,
// not sixty-four (the table is not searched from its start for each object).
#include <gtest/gtest.h>

#include <algorithm>

#include "MetafileBuilders.h"
#include "graphics/WmfRecords.h"
#include "tests/support/FastestTime.h"

namespace {

using namespace metafiledetail;

// A WMF that creates `count` brushes into a table of as many slots, deleting none.
Bytes ManyBrushes(int count) {
    WmfBuilder w;
    w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {100, 100});
    for (int i = 0; i < count; ++i)
        w.Record(META_CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0}); // solid red
    return w.Placeable(100, 100, 96, count);
}

// The fastest of a few renderings, in seconds.
double RenderSeconds(TMetafile& m) {
    return testsupport::FastestThreadSeconds([&] {
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(0x808080));
    });
}

TEST(PlaybackScaling, ObjectTableStaysLinearInTheObjectsCreated) {
    TMetafile small, large;
    LoadMetafile(small, ManyBrushes(8000));
    LoadMetafile(large, ManyBrushes(64000));
    const double smallSeconds = RenderSeconds(small), largeSeconds = RenderSeconds(large);
    std::printf("8000 objects: %.4f s, 64000 objects: %.4f s\n", smallSeconds, largeSeconds);
    // Eight times the work, with room for noise; a search per object makes it about 64.
    EXPECT_LT(largeSeconds, 24 * smallSeconds);
}

} // namespace
