// Our rendering of metafiles that LibreOffice wrote, compared with the
// renderings of tools no one here wrote (data/, made by MakeData.sh):
// LibreOffice's own for the EMF and the WMF, libwmf's for the WMF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MetafileBuilders.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Canvas.h"

namespace {

std::string DataPath(const std::string& name) {
    return std::string(PICTOR_SOURCE_DIR) + "/tests/metafile/data/" + name;
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// Areas of the picture (in the 0.01 mm of its 7453 x 5453 frame) that a
// reference renders its own way: both tools smooth the stretched bitmap, and
// libwmf has no CJK face and places text lower. The bitmap's is where the
// files' bitmap records put it.
struct Area {
    double l, t, r, b;
};
constexpr double kFrameWidth = 7453, kFrameHeight = 5453;
constexpr Area kBitmap{3926, 4126, 7126, 5526};
constexpr Area kJapanese{0, 1700, 1700, 2700};
constexpr Area kLatin{3100, 3900, 4100, 4800};

RECT Pixels(const Area& a, int w, int h, int margin) {
    return RECT{int(a.l * w / kFrameWidth) - margin, int(a.t * h / kFrameHeight) - margin,
                int(a.r * w / kFrameWidth) + margin, int(a.b * h / kFrameHeight) + margin};
}

// Share of the pixels of `a` (outside `skip`) that `b` cannot explain: a
// pixel is explained when each of its channels lies, within `tolerance`,
// between the lowest and highest value of that channel among the pixels of
// `b` within `radius`. So positions a pixel or two off and anti-aliased
// blends of neighbouring colours count as matching; a missing, misplaced or
// wrongly coloured shape does not.
// With `only`, just the pixels inside it count.
double UnmatchedShare(TBitmap& a, TBitmap& b, const std::vector<RECT>& skip, int radius,
                      int tolerance, const RECT* only = nullptr) {
    int w = a.Width(), h = a.Height(), unmatched = 0, counted = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (only && !only->Contains(POINT{x, y}))
                continue;
            if (std::any_of(skip.begin(), skip.end(), [&](const RECT& r) {
                    return r.Contains(POINT{x, y});
                }))
                continue;
            ++counted;
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                        continue;
                    std::uint32_t q = RgbAt(b, qx, qy);
                    for (int c = 0; c < 3; ++c) {
                        int v = int((q >> (8 * c)) & 0xFF);
                        lo[c] = std::min(lo[c], v);
                        hi[c] = std::max(hi[c], v);
                    }
                }
            std::uint32_t p = RgbAt(a, x, y);
            bool explained = true;
            for (int c = 0; c < 3; ++c) {
                int v = int((p >> (8 * c)) & 0xFF);
                explained = explained && v >= lo[c] - tolerance && v <= hi[c] + tolerance;
            }
            unmatched += !explained;
        }
    return counted ? double(unmatched) / counted : 1;
}

TEST(Conformance, RenderingsMatchOtherToolsWithinTolerance) {
    struct Case {
        const char* metafile;
        const char* reference;
        bool skipText;
    };
    const Case cases[] = {
        {"drawing.emf", "drawing-emf-libreoffice.png", false},
        {"drawing.wmf", "drawing-wmf-libreoffice.png", false},
        {"drawing.wmf", "drawing-wmf-libwmf.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        TPngImage png;
        png.LoadFromFile(DataPath(c.reference));
        const int w = png.Width(), h = png.Height();
        TBitmap reference;
        reference.SetPixelFormat(pf24bit);
        reference.SetSize(w, h);
        reference.Canvas()->Draw(0, 0, &png);
        TMetafile metafile;
        metafile.LoadFromFile(DataPath(c.metafile));
        TBitmap ours;
        Render(metafile, ours, w, h, Rect(0, 0, w, h), TColor(0xFFFFFF));
        std::vector<RECT> skip{Pixels(kBitmap, w, h, 2)};
        if (c.skipText) {
            skip.push_back(Pixels(kJapanese, w, h, 2));
            skip.push_back(Pixels(kLatin, w, h, 2));
        }
        double oursMissing = UnmatchedShare(ours, reference, skip, 2, 48);
        double theirsMissing = UnmatchedShare(reference, ours, skip, 2, 48);
        std::printf("%s vs %s: %.2f%% of our pixels and %.2f%% of theirs unmatched\n", c.metafile,
                    c.reference, 100 * oursMissing, 100 * theirsMissing);
        EXPECT_LE(oursMissing, 0.01);
        EXPECT_LE(theirsMissing, 0.01);
        // Text is small against the whole picture: its areas are held to the
        // same measure on their own (a missing word fails there).
        if (!c.skipText)
            for (const Area& a : {kJapanese, kLatin}) {
                RECT area = Pixels(a, w, h, 0);
                EXPECT_LE(UnmatchedShare(ours, reference, skip, 2, 48, &area), 0.05);
                EXPECT_LE(UnmatchedShare(reference, ours, skip, 2, 48, &area), 0.05);
            }
        // The bitmap: its 4 x 4 checks of 2 x 2 pixels, each at the centre of
        // where it is stretched to (where smoothing leaves the colour pure).
        RECT box = Pixels(kBitmap, w, h, 0);
        int wrong = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                int x = box.Left + (2 * i + 1) * (box.Right - box.Left) / 8;
                int y = box.Top + (2 * j + 1) * (box.Bottom - box.Top) / 8;
                wrong += ChannelDistance(RgbAt(ours, x, y), RgbAt(reference, x, y)) > 48;
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
