// Every corpus metafile that has a reference rendering, drawn as the viewer
// draws it (its own size over the button face colour) and compared with that
// rendering by the tolerant comparison. The reference is a second opinion:
// where it is known to draw wrongly the file has a wider tolerance and the
// reason beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "ImageCompare.h"
#include "MetafileBuilders.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Canvas.h"

namespace {

namespace fs = std::filesystem;

// What a file may differ by, where it is more than the default.
struct Allowance {
    double share;
    const char* reason;
};

constexpr double kDefaultShare = 0.02;

const std::map<std::string, Allowance>& Allowances() {
    static const std::map<std::string, Allowance> table = {
        // The reference draws text in its own fonts: other widths and faces,
        // Symbol pieces missing or different.
        // Without a window the platform's default mapping holds, a unit a
        // pixel, which our picture of the drawn box keeps; the reference
        // maps a 256-unit square of its own choosing onto that size. Given
        // the window of our picture it differs from ours by 6.6 %, all text
        // in its one sans face.
        {"libwmf__text.wmf",
         {0.10, "a plain WMF without a window: the reference maps a 256-unit square of its own "
                "onto our size; a showcase of faces the reference draws in one"}},
        {"wmfviewer__image78.wmf",
         {0.06, "MT Extra's vector arrows: the reference draws the letter v in their place"}},
        {"libwmf__Eg.wmf", {0.03, "text in the reference's own fonts"}},
        {"libwmf__p0000001.wmf", {0.05, "text in the reference's own fonts (Symbol)"}},
        {"libwmf__p0000016.wmf", {0.035, "text in the reference's own fonts (Symbol)"}},
        {"libwmf__fulltest.wmf",
         {0.03, "text in the reference's own fonts; its transparent hatch painted opaque"}},
        {"wmfviewer__image158.wmf", {0.03, "text in the reference's own fonts, enlarged"}},
        // The reference draws every pen of an EMR_EXTCREATEPEN record as its
        // default pen, one pixel of black, whatever its colour and width
        // (seen with generated files); with those pens rewritten as
        // EMR_CREATEPEN records of the same style, width and colour its
        // renderings of these files match ours within 0.3 %.
        {"emf2svg__test-000.emf", {0.03, "extended pens drawn black by the reference"}},
        {"emf2svg__test-075.emf", {0.03, "extended pens drawn black by the reference"}},
        {"emf2svg__test-120.emf", {0.03, "extended pens drawn black by the reference"}},
        {"emf2svg__test-150.emf", {0.60, "extended pens drawn black by the reference"}},
        {"emf2svg__test-186.emf", {0.06, "extended pens drawn black by the reference"}},
        {"emf2svg-corrupt__bad_corrupted_2017-02-12-010400.emf",
         {0.03, "a damaged chart: extended pens drawn black by the reference"}},
        // Beside the extended pens: no short text records in the reference.
        {"emf2svg__test-040.emf", {0.03, "extended pens drawn black by the reference"}},
        {"emf2svg-corrupt__bad_corrupted_2014-12-07-160856.emf",
         {0.03, "a damaged copy of emf2svg__test-040.emf"}},
        {"emf2svg-corrupt__bad_corrupted_2014-12-02-215338.emf",
         {1.00, "its header record claims more bytes than the file has: we refuse it"}},
    };
    return table;
}

TEST(CorpusReference, RenderingsMatchTheReferenceWithinTolerance) {
    const fs::path corpus = fs::path(PICTOR_CORPUS_DIR) / "metafile";
    const fs::path renders = fs::path(PICTOR_CORPUS_DIR) / "metafile-reference" / "renders";
    if (!fs::is_directory(renders) || !fs::is_directory(corpus))
        GTEST_SKIP() << "no reference renderings at " << renders;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(renders))
        if (entry.path().extension() == ".png")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int within05 = 0, within2 = 0, within10 = 0, above10 = 0;
    for (const fs::path& png : files) {
        const std::string name = png.stem().string();
        SCOPED_TRACE(name);
        TPngImage image;
        image.LoadFromFile(png.string());
        const int w = image.Width(), h = image.Height();
        TBitmap reference;
        reference.SetPixelFormat(pf24bit);
        reference.SetSize(w, h);
        reference.Canvas()->Draw(0, 0, &image);
        // A file we refuse or size differently counts as wholly different.
        double share = 1;
        std::string note;
        TMetafile metafile;
        try {
            metafile.LoadFromFile((corpus / name).string());
            if (metafile.Width() == w && metafile.Height() == h) {
                TBitmap ours;
                Render(metafile, ours, w, h, Rect(0, 0, w, h), TColor(0xF0F0F0));
                share = UnexplainedShare(ours, reference);
            } else {
                note = "  drawn at " + std::to_string(metafile.Width()) + " x " +
                       std::to_string(metafile.Height());
            }
        } catch (const Exception& e) {
            note = std::string("  refused: ") + e.Message();
        }
        within05 += share <= 0.005;
        within2 += share <= 0.02;
        within10 += share > 0.02 && share <= 0.1;
        above10 += share > 0.1;
        auto allowance = Allowances().find(name);
        const double limit =
            allowance == Allowances().end() ? kDefaultShare : allowance->second.share;
        std::printf("%-56s %6.2f %%%s%s\n", name.c_str(), 100 * share, note.c_str(),
                    share > limit ? "  over its tolerance" : "");
        EXPECT_LE(share, limit);
    }
    std::printf("%zu compared: %d within 0.5 %%, %d within 2 %%, %d at 2-10 %%, %d above 10 %%\n",
                files.size(), within05, within2, within10, above10);
}

} // namespace
