// One drawing in every mapping mode of an EMF: the metric modes measure the
// picture's reference device, not the screen, and grow y upwards.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "MetafileBuilders.h"
#include "base/gdi/gdi.h"
#include "graphics/EmfRecords.h"

namespace {

using namespace metafiledetail;

constexpr std::uint32_t kBlue = 0x0000FF, kGrey = 0x808080;

TEST(MappingModes, EveryModeDrawsTheSameSquare) {
    // A 100 x 100 picture of a 300 pixels-per-inch device; a blue square over
    // its pixels (20, 20)-(60, 60), given in each mode's logical units.
    struct Case {
        const char* name;
        int mode;
        double unitsPerPixel; // logical units per reference pixel
        int ySign;
    };
    const Case cases[] = {
        {"text", MM_TEXT, 1, 1},
        {"lometric", MM_LOMETRIC, 254.0 / 300, -1},
        {"himetric", MM_HIMETRIC, 2540.0 / 300, -1},
        {"loenglish", MM_LOENGLISH, 100.0 / 300, -1},
        {"hienglish", MM_HIENGLISH, 1000.0 / 300, -1},
        {"twips", MM_TWIPS, 1440.0 / 300, -1},
        {"isotropic", MM_ISOTROPIC, 10, -1},
        {"anisotropic", MM_ANISOTROPIC, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto L = [&](int px) { return std::int64_t(std::lround(px * c.unitsPerPixel)); };
        EmfBuilder emf;
        emf.Record(EMR_SETMAPMODE, {c.mode});
        if (c.mode == MM_ISOTROPIC || c.mode == MM_ANISOTROPIC) {
            emf.Record(EMR_SETWINDOWEXTEX, {1000, -1000});
            emf.Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        }
        emf.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF0000, 0}); // solid blue
        emf.Record(EMR_SELECTOBJECT, {1});
        emf.Record(EMR_SELECTOBJECT, {0x80000000LL | 8}); // NULL_PEN
        emf.Record(EMR_RECTANGLE, {L(20), c.ySign * L(20), L(60), c.ySign * L(60)});
        TMetafile m;
        LoadMetafile(m, emf.File(100, 100, 8, 300));
        TBitmap out;
        Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(kGrey));
        for (auto [x, y, rgb] :
             {std::tuple{22, 22, kBlue}, std::tuple{57, 57, kBlue}, std::tuple{40, 40, kBlue},
              std::tuple{17, 40, kGrey}, std::tuple{40, 63, kGrey}, std::tuple{63, 63, kGrey}}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(RgbAt(out, x, y), rgb);
        }
    }
}

} // namespace
