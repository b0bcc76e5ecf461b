// The image control: the destination rectangle, what is painted into the
// backing pixels and in which order, the steps after a picture change, and
// a graphic whose drawing fails.
#include "tests/forms/FormsTestSupport.h"
#include "tests/forms/TestGraphics.h"
#include "ui/forms/ExtCtrls.h"

namespace {

// Puts a probe graphic into an image control that fills a 200 x 150 form and compares the
// control's backing pixels, its rectangle and opacity, and the probe's own records with what is
// expected. Pixel tests call show to install the picture, paint to get it on screen and
// expectPixels to scan the result, in that order; DestRect and Opaque are read without a paint.
// Because the image is aligned to the client area, resizing the form resizes the control.
class ImageControl : public FormsTest {
protected:
    void SetUp() override {
        Application->CreateForm(form);
        form->SetClientWidth(200);
        form->SetClientHeight(150);
        image = new TImage(form);
        image->SetParent(form);
        image->SetAlign(alClient);
    }
    // Assigns from a temporary probe and returns the graphic the picture holds, so tests inspect
    // that one and not the temporary. The probe's Assign does not copy the records of draws and
    // transparency writes. After another Assign the pointer has to be fetched again.
    TProbeGraphic* show(int w, int h, TColor colour = clRed) {
        TProbeGraphic probe;
        probe.W = w;
        probe.H = h;
        probe.Colour = colour;
        image->Picture()->Assign(&probe);
        return static_cast<TProbeGraphic*>(image->Picture()->Graphic());
    }
    // Show can bring a paint of its own and Repaint asks for another, so the number of draws is
    // not fixed; tests look at the last draw, a minimum or a difference.
    void paint() {
        form->Show();
        Application->ProcessMessages();
        image->Repaint();
        Application->ProcessMessages();
    }
    // Every backing pixel: `inside` within the rectangle, `outside` elsewhere.
    void expectPixels(const TRect& r, TColor inside, TColor outside) {
        const int w = image->ClientWidth();
        const int h = image->ClientHeight();
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const TColor want = r.Contains(Point(x, y)) ? inside : outside;
                // The count goes up only on a mismatch, and only the first five are reported,
                // since a 200 x 150 area could give 30,000 lines.
                if (image->BackingPixel(x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << image->BackingPixel(x, y) << " not " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    TForm* form = nullptr;
    TImage* image = nullptr;
};

struct DestCase {
    bool stretch, center, proportional;
    int w, h;
    TRect dest; // in a 200 x 150 client area
};

// A 400 x 100 picture is halved to fit 200 wide, giving 200 x 50, and centring puts its top at
// (150 - 50) / 2 = 50. Stretched in proportion, 100 x 50 grows by 2, the smaller of 200 / 100 and
// 150 / 50.
const DestCase destCases[] = {
    {false, false, false, 100, 50, {0, 0, 100, 50}},
    {false, false, false, 400, 300, {0, 0, 400, 300}}, // cut off, never scaled
    {false, true, false, 100, 50, {50, 50, 150, 100}},
    {true, false, false, 100, 50, {0, 0, 200, 150}},
    {true, false, true, 100, 50, {0, 0, 200, 100}},
    {false, false, true, 100, 50, {0, 0, 100, 50}}, // proportional only shrinks
    {false, true, true, 400, 100, {0, 50, 200, 100}},
};

TEST_F(ImageControl, DestinationRectangleFollowsTheSettings) {
    form->Show();
    Application->ProcessMessages();
    for (const DestCase& c : destCases) {
        // One image serves all rows, so each row writes all three settings.
        image->SetStretch(c.stretch);
        image->SetCenter(c.center);
        image->SetProportional(c.proportional);
        show(c.w, c.h);
        EXPECT_EQ(image->DestRect(), c.dest)
            << c.w << "x" << c.h << " s" << c.stretch << " c" << c.center << " p" << c.proportional;
    }
}

TEST_F(ImageControl, SmallPictureSitsTopLeftOnTheWindowColour) {
    show(10, 10, clRed);
    paint();
    ASSERT_NE(image->BackingBitmap(), nullptr);
    EXPECT_FALSE(image->Opaque());
    expectPixels(Rect(0, 0, 10, 10), clRed, ColorToRGB(clBtnFace));
    auto* g = static_cast<TProbeGraphic*>(image->Picture()->Graphic());
    ASSERT_FALSE(g->Drawn.empty());
    EXPECT_EQ(g->Drawn.back(), Rect(0, 0, 10, 10));
}

TEST_F(ImageControl, CoveringOpaquePictureSkipsTheBackground) {
    TProbeGraphic* g = show(300, 300, clBlue);
    EXPECT_TRUE(image->Opaque());
    g->SetTransparentFlagQuietly(true); // a graphic that lets the window colour through
    // The probe's Assign copies the quiet flag without a recorded write, so the write checked
    // below is the control's.
    image->Picture()->Assign(g);
    // The change step writes the control's own Transparent (False) again.
    g = static_cast<TProbeGraphic*>(image->Picture()->Graphic());
    EXPECT_FALSE(g->Transparent());
    EXPECT_EQ(g->TransparentWrites.back(), false);
    EXPECT_TRUE(image->Opaque());

    image->SetTransparent(true);
    EXPECT_TRUE(g->Transparent());
    EXPECT_FALSE(image->Opaque());
}

TEST_F(ImageControl, LargerWindowRevealsMoreAndStopsBeingCovered) {
    show(300, 200, clBlue);
    paint();
    EXPECT_TRUE(image->Opaque());
    expectPixels(Rect(0, 0, 300, 200), clBlue, clNone);
    form->SetClientWidth(400);
    form->SetClientHeight(250);
    paint();
    EXPECT_FALSE(image->Opaque());
    EXPECT_EQ(image->ClientWidth(), 400);
    expectPixels(Rect(0, 0, 300, 200), clBlue, ColorToRGB(clBtnFace));
}

TEST_F(ImageControl, FailingDrawIsShownOnceAndTheWindowStays) {
    TProbeGraphic* g = show(50, 50);
    g->DrawFailure = "描画できません";
    paint();
    // Fails with the same text again and must add no second box. Draw records its rectangle before
    // it throws, so the count below includes failed draws.
    image->Repaint();
    Application->ProcessMessages();
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"描画できません."});
    EXPECT_GE(g->Drawn.size(), 2u);
    EXPECT_TRUE(form->Widget()->isVisible());
    // The paint ended at the failure: only the background made it.
    expectPixels(Rect(0, 0, 0, 0), clNone, ColorToRGB(clBtnFace));

    // A good paint in between: the next failure is news again.
    g->DrawFailure.clear();
    image->Repaint();
    expectPixels(Rect(0, 0, 50, 50), clRed, ColorToRGB(clBtnFace));
    g->DrawFailure = "描画できません";
    image->Repaint();
    Application->ProcessMessages();
    EXPECT_EQ(presenter.Shown.size(), 2u);
}

TEST_F(ImageControl, ProgressRepaintsOnlyWithIncrementalDisplay) {
    TProbeGraphic* g = show(20, 20);
    paint();
    for (const bool incremental : {false, true}) {
        image->SetIncrementalDisplay(incremental);
        const size_t before = g->Drawn.size();
        // No messages are processed before the count, so the redraw must happen inside the call;
        // two reports add one draw, and only with incremental display.
        g->ReportProgress(g, psRunning, 50, true, Rect(0, 0, 20, 10), "");
        g->ReportProgress(g, psRunning, 60, false, Rect(0, 0, 20, 10), "");
        EXPECT_EQ(g->Drawn.size() - before, incremental ? 1u : 0u);
    }
}

TEST_F(ImageControl, ModifiedPaletteIsRealisedOnlyInTheActiveWindow) {
    TProbeGraphic* g = show(20, 20);
    // Without a palette the flag is just cleared.
    g->SetPaletteModified(true);
    g->Changed();
    EXPECT_FALSE(g->PaletteModified());

    // LOGPALETTE already contains one entry, so one more makes room for the two declared.
    std::vector<std::uint8_t> buffer(sizeof(LOGPALETTE) + 1 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 2;
    HPALETTE palette = CreatePalette(lp);
    ASSERT_NE(palette, nullptr);
    g->OwnPalette = palette;
    g->SetPaletteModified(true);
    g->Changed(); // the window is not shown, so not active: the flag stays
    EXPECT_TRUE(g->PaletteModified());

    form->Show();
    form->BringToFrontAndActivate();
    Application->ProcessMessages();
    ASSERT_TRUE(form->Active());
    g->Changed();
    EXPECT_FALSE(g->PaletteModified());
    // The graphic does not own the palette, so it is made to let go before the handle is deleted.
    g->OwnPalette = nullptr;
    DeleteObject(palette);
}

TEST_F(ImageControl, EmptyPictureDrawsOnlyTheBackground) {
    paint();
    EXPECT_EQ(image->Picture()->Graphic(), nullptr);
    expectPixels(Rect(0, 0, 0, 0), clNone, ColorToRGB(clBtnFace));
}

} // namespace
