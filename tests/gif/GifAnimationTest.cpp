// Animation on a manual clock: the order of frames with loop counts and
// skipped frames, delays with their clamps and the speed, the repaint time
// taken off the delay, disposal, the background snapshot, the clear at loop
// start, restarts, and renderers or frames freed while playing.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/gdi/TimerService.h"
#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"

using namespace giftest;

namespace {

// Plays small generated GIFs on a manual clock and checks which frame is shown, when the next is
// due and which pixels result. Drawing an animated image creates its renderer, paints the current
// frame and arms a timer; firing that timer moves playback on and asks for a repaint, which the
// tests do themselves by drawing again. Each test therefore alternates FireNext and Draw. The
// images are one pixel high or nearly so, with one palette colour per pixel, so a single pixel
// tells what happened to a frame.
const std::vector<Rgb> kColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
const TColor kBackground = RGBToColor(9, 9, 9); // index 3, the screen's background

// Installs the manual clock for the length of a test, so the renderers created in it arm their
// timers there. Images are locals of the test body and are gone before the clock is.
class GifAnimation : public ::testing::Test {
protected:
    std::unique_ptr<TGIFImage> load(const Bytes& bytes) {
        auto image = std::make_unique<TGIFImage>();
        // Set before loading, so that warnings raised while reading are dropped here.
        image->SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
        TReadOnlyMemoryStream s(bytes.data(), bytes.size());
        image->LoadFromStream(s);
        image->SetAnimate(true);
        // Opaque by default; a test of the background snapshot turns transparency on itself,
        // before the first draw.
        image->SetTransparent(false);
        return image;
    }
    // The fill stands for what the target showed before the animation. 24 bits per pixel keep the
    // colours exact for comparison.
    std::unique_ptr<TBitmap> target(int w, int h, TColor fill = clWhite) {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(w, h);
        bmp->Canvas()->Brush()->SetColor(fill);
        bmp->Canvas()->FillRect(Rect(0, 0, w, h));
        return bmp;
    }
    TGIFRenderer* renderer(TGIFImage& image) {
        // Null when the image has no renderer. Callers use the result unchecked, so they must have
        // drawn the animated image first.
        return dynamic_cast<TGIFRenderer*>(image.Renderer());
    }
    // Draws, then fires the timer and draws again, `steps` times at most;
    // the frame index after every draw.
    std::vector<int> play(TGIFImage& image, TBitmap& bmp, int steps) {
        const TRect r = Rect(0, 0, bmp.Width(), bmp.Height());
        std::vector<int> shown;
        image.Draw(bmp.Canvas(), r);
        shown.push_back(image.Renderer()->FrameIndex());
        // FireNext returns false once nothing is pending, so a halted animation ends the list
        // early; otherwise it has steps + 1 entries.
        for (int i = 0; i < steps && clock.FireNext(); ++i) {
            image.Draw(bmp.Canvas(), r);
            shown.push_back(image.Renderer()->FrameIndex());
        }
        return shown;
    }
    // Must stay above the scope that installs it: members are destroyed in reverse order, so the
    // clock is uninstalled before it goes.
    ManualTimerService clock;
    ScopedTimerService installed{clock};
};

// One file layout with the frame indexes expected from up to ten draws, and whether a timer is
// still pending after them.
struct PlaybackCase {
    const char* name;
    int loops; // below 0: no loop block
    bool trailingComment;
    std::vector<int> shown;
    bool stillPlaying;
};

void PrintTo(const PlaybackCase& c, std::ostream* os) {
    *os << (c.loops < 0 ? std::string("no loop block") : "loops " + std::to_string(c.loops))
        << (c.trailingComment ? ", trailing comment" : "") << ": shows";
    for (int frame : c.shown) {
        *os << " " << frame;
    }
    *os << (c.stillPlaying ? ", still playing" : ", then halts");
}

class GifPlayback : public GifAnimation, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(GifPlayback, FramesFollowTheLoopCount) {
    const PlaybackCase& c = GetParam();
    GifBuilder b;
    b.header(2, 1, kColors);
    if (c.loops >= 0) {
        b.loop(c.loops);
    }
    for (int i = 0; i < 3; ++i) {
        // The arguments of gce are the transparent index, with -1 for none, the delay in
        // hundredths of a second and, where given, the disposal.
        b.gce(-1, 10).image(0, 0, 2, 1, {static_cast<std::uint8_t>(i), 0});
    }
    if (c.trailingComment) {
        b.comment("the end");
    }
    auto image = load(b.trailer().bytes());
    auto bmp = target(2, 1);
    EXPECT_EQ(play(*image, *bmp, 9), c.shown);
    EXPECT_EQ(clock.PendingCount() > 0, c.stillPlaying);
    EXPECT_TRUE(image->Renderer()->Animating()); // a halt leaves it on, without timer
}

// The last frame arms a timer too. When it fires with no loop left, the index stays at 2 and
// nothing is armed, hence the doubled 2: two loops of three frames give 2 * 3 + 1 = 7 draws. A
// loop count of 0 repeats without end, so the list stops at 1 + 9 = 10 entries. A trailing comment
// takes a place among the frames, but its index 3 is not shown.
INSTANTIATE_TEST_SUITE_P(
    Loops, GifPlayback,
    ::testing::Values(
        PlaybackCase{"NoLoopBlockPlaysOnce", -1, false, {0, 1, 2, 2}, false},
        PlaybackCase{"TwoLoopsPlayTwice", 2, false, {0, 1, 2, 0, 1, 2, 2}, false},
        PlaybackCase{"ZeroLoopsRepeat", 0, false, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, true},
        PlaybackCase{"TrailingCommentIsSkipped", -1, true, {0, 1, 2, 2}, false},
        PlaybackCase{
            "TrailingCommentSkippedWhileLooping", 0, true, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, true}),
    [](const ::testing::TestParamInfo<PlaybackCase>& p) { return std::string(p.param.name); });

struct DelayCase {
    int delay; // hundredths of a second in the file
    int speed;
    int ms;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << "delay " << c.delay << " at speed " << c.speed << ": " << c.ms << " ms";
}

class GifDelay : public GifAnimation, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(GifDelay, TwelveMillisecondUnitsClampedAndScaledBySpeed) {
    const DelayCase& c = GetParam();
    GifBuilder b;
    b.header(1, 1, kColors).gce(-1, c.delay).image(0, 0, 1, 1, {0});
    b.gce(-1, c.delay).image(0, 0, 1, 1, {1});
    auto image = load(b.trailer().bytes());
    image->SetAnimationSpeed(c.speed);
    auto bmp = target(1, 1);
    image->Draw(bmp->Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(renderer(*image)->FrameDelay(), c.ms);
    ASSERT_EQ(clock.PendingCount(), 1u);
    // Nothing moves the manual clock during this draw, so the time left is the full delay.
    EXPECT_EQ(clock.NextDeadline() - clock.Now(), std::uint64_t(c.ms));
}

INSTANTIATE_TEST_SUITE_P(Delays, GifDelay,
                         ::testing::Values(DelayCase{0, 100, 120}, DelayCase{1, 100, 36},
                                           DelayCase{7, 100, 84}, DelayCase{5000, 100, 12000},
                                           DelayCase{10, 200, 60}, DelayCase{10, 30, 400},
                                           // Speed 0: the slowest delay, no division by 0.
                                           DelayCase{10, 0, 12000}),
                         [](const ::testing::TestParamInfo<DelayCase>& p) {
                             return "Delay" + std::to_string(p.param.delay) + "AtSpeed" +
                                    std::to_string(p.param.speed);
                         });

TEST_F(GifAnimation, TheRepaintTimeComesOffTheDelayButNeverBelowOneMillisecond) {
    GifBuilder b;
    b.header(1, 1, kColors).gce(-1, 10).image(0, 0, 1, 1, {0}).gce(-1, 10).image(0, 0, 1, 1, {1});
    auto image = load(b.trailer().bytes());
    std::uint64_t perReport = 7;
    // Each progress report moves the clock, which makes painting take time. perReport is captured
    // by reference, so changing it later takes effect here.
    image->SetOnProgress([&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&,
                             const std::string&) { clock.Pass(perReport); });
    auto bmp = target(1, 1);
    const std::uint64_t start = clock.Now();
    image->Draw(bmp->Canvas(), Rect(0, 0, 1, 1));
    EXPECT_GT(clock.Now(), start); // building frame 0's bitmap took time
    // The deadline counts from the start of the draw. If painting used 14 ms, the timer is armed
    // for 106 and still falls on start + 120.
    EXPECT_EQ(clock.NextDeadline(), start + 120);

    // A single report now outlasts the whole 120 ms delay, so nothing is left of it and the 1 ms
    // minimum applies.
    perReport = 500;
    ASSERT_TRUE(clock.FireNext());
    const std::uint64_t second = clock.Now();
    image->Draw(bmp->Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(clock.NextDeadline(), clock.Now() + 1);
    // Confirms that painting really took longer than the delay; otherwise the minimum was not put
    // to the test.
    EXPECT_GT(clock.Now(), second + 120);
}

struct DisposalCase {
    int disposal;  // of frame 1
    TColor second; // pixel 1 once frame 2 is drawn
};

// The methods' names; 4 to 7 are reserved.
std::string disposalName(int disposal) {
    static const char* const names[] = {"Unspecified", "DoNotDispose", "RestoreToBackground",
                                        "RestoreToPrevious"};
    return disposal < 4 ? names[disposal] : "Reserved" + std::to_string(disposal);
}

void PrintTo(const DisposalCase& c, std::ostream* os) {
    const char* second = c.second == clLime  ? "frame 1's green"
                         : c.second == clRed ? "frame 0's red"
                                             : "the background";
    *os << "disposal " << c.disposal << " (" << disposalName(c.disposal) << "): pixel 1 shows "
        << second;
}

class GifDisposal : public GifAnimation, public ::testing::WithParamInterface<DisposalCase> {};

// Frame 0 paints the screen red, frame 1 paints pixel 1 green with the
// disposal under test, frame 2 paints pixel 2 blue.
TEST_P(GifDisposal, ThePreviousFramesDisposalIsAppliedBeforeTheNextFrame) {
    const DisposalCase& c = GetParam();
    GifBuilder b;
    // The last argument makes colour 3 the screen's background, which no frame here paints, so an
    // erased pixel can be told from a drawn one.
    b.header(3, 1, kColors, 3).loop(0);
    b.gce(-1, 10, 1).image(0, 0, 3, 1, {0, 0, 0});
    b.gce(-1, 10, c.disposal).image(1, 0, 1, 1, {1});
    b.gce(-1, 10, 1).image(2, 0, 1, 1, {2});
    auto image = load(b.trailer().bytes());
    auto bmp = target(3, 1);
    EXPECT_EQ(play(*image, *bmp, 1), (std::vector<int>{0, 1}));
    // Frame 1 is still showing: its disposal waits until the next frame is drawn.
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clLime);
    ASSERT_TRUE(clock.FireNext());
    image->Draw(bmp->Canvas(), Rect(0, 0, 3, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), c.second);
    EXPECT_EQ(bmp->Canvas()->Pixels(2, 0), clBlue);
    // Wrapping to frame 0 clears the last frame's area before frame 0 is drawn.
    ASSERT_TRUE(clock.FireNext());
    image->Draw(bmp->Canvas(), Rect(0, 0, 3, 1));
    // Frame 2 asked to be left in place (1), yet at the wrap the renderer treats it as
    // dmBackground.
    EXPECT_EQ(renderer(*image)->PrevDisposal(), dmBackground);
}

INSTANTIATE_TEST_SUITE_P(Methods, GifDisposal,
                         ::testing::Values(DisposalCase{0, clLime}, DisposalCase{1, clLime},
                                           DisposalCase{2, kBackground}, DisposalCase{3, clRed},
                                           DisposalCase{5, clLime}, DisposalCase{7, clLime}),
                         [](const ::testing::TestParamInfo<DisposalCase>& p) {
                             return disposalName(p.param.disposal);
                         });

TEST_F(GifAnimation, LoopStartErasesTheLastFramesArea) {
    GifBuilder b;
    b.header(2, 1, kColors, 3).loop(0);
    b.gce(-1, 10, 1).image(0, 0, 1, 1, {0});
    // Frame 0 does not cover pixel 1, so after the wrap that pixel shows whether this frame was
    // erased.
    b.gce(-1, 10, 1).image(1, 0, 1, 1, {1});
    auto image = load(b.trailer().bytes());
    auto bmp = target(2, 1);
    EXPECT_EQ(play(*image, *bmp, 2), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), kBackground);

    ClearAtLoopStart = false;
    auto kept = load(b.bytes());
    auto bmp2 = target(2, 1);
    play(*kept, *bmp2, 2);
    // The switch is not part of an image and outlives this test, so it has to go back to true for
    // the tests that follow.
    ClearAtLoopStart = true;
    EXPECT_EQ(bmp2->Canvas()->Pixels(1, 0), clLime);
}

// With the image's Transparent on, what the target showed before the first
// draw stays under transparent pixels and comes back where a frame is erased.
TEST_F(GifAnimation, TransparentImageKeepsAndRestoresWhatTheTargetShowed) {
    GifBuilder b;
    b.header(2, 1, kColors, 3).loop(0);
    // Disposal 2 makes the renderer erase this frame's whole area before frame 1 is drawn.
    b.gce(0, 10, 2).image(0, 0, 2, 1, {0, 1}); // pixel 0 transparent
    b.gce(-1, 10, 1).image(1, 0, 1, 1, {2});
    auto image = load(b.trailer().bytes());
    image->SetTransparent(true);
    auto bmp = target(2, 1, clFuchsia);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clFuchsia);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clLime);
    ASSERT_NE(renderer(*image)->Background(), nullptr);
    bmp->Canvas()->SetPixels(0, 0, clYellow); // the snapshot is what counts
    ASSERT_TRUE(clock.FireNext());
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    // Erasing a transparent image copies from the snapshot taken at the first draw. The pixel is
    // therefore fuchsia again, neither the yellow set since nor the file's background colour.
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clFuchsia);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clBlue);
}

TEST_F(GifAnimation, AnotherRectangleRestartsAtFrameZeroWithANewSnapshot) {
    GifBuilder b;
    b.header(2, 1, kColors).loop(0);
    for (int i = 0; i < 3; ++i) {
        b.gce(-1, 10).image(0, 0, 2, 1, {static_cast<std::uint8_t>(i), 0});
    }
    auto image = load(b.trailer().bytes());
    auto bmp = target(8, 2);
    EXPECT_EQ(play(*image, *bmp, 1), (std::vector<int>{0, 1}));
    image->Draw(bmp->Canvas(), Rect(0, 0, 4, 1)); // scaled twice in width
    EXPECT_EQ(image->Renderer()->FrameIndex(), 0);
    EXPECT_EQ(image->Renderer()->LoopCount(), 0);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clRed);
    // Pixel 2 lay outside the first rectangle and was white, so red here proves that the new
    // rectangle was painted.
    EXPECT_EQ(bmp->Canvas()->Pixels(2, 0), clRed);
    EXPECT_EQ(clock.PendingCount(), 1u); // the old timer went with the restart
}

TEST_F(GifAnimation, RendererOrFramesFreedWhilePlayingAreSafe) {
    GifBuilder b;
    b.header(2, 1, kColors).loop(0);
    for (int i = 0; i < 3; ++i) {
        b.gce(-1, 10).image(0, 0, 2, 1, {static_cast<std::uint8_t>(i), 0});
    }
    const Bytes bytes = b.trailer().bytes();
    auto image = load(bytes);
    auto bmp = target(2, 1);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    // The repaint request from the timer stops the animation, freeing the renderer.
    image->SetOnChange([&](TObject*) { image->SetAnimate(false); });
    // The change handler runs inside the timer callback, so the renderer is destroyed while its
    // own timer is still firing.
    ASSERT_TRUE(clock.FireNext());
    EXPECT_EQ(image->Renderer(), nullptr);
    EXPECT_EQ(clock.PendingCount(), 0u);

    auto other = load(bytes);
    // One step makes frame 1 the current frame, the one deleted next.
    play(*other, *bmp, 1);
    // Deleting a frame also takes it out of the image's list and drops the renderer with its
    // timer, so no pointer to the frame is left behind.
    delete other->Images()->FrameAt(1); // the renderer held it
    EXPECT_EQ(other->Renderer(), nullptr);
    EXPECT_EQ(clock.PendingCount(), 0u);
    // The next draw builds a new renderer, which starts over with the two frames that remain.
    other->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(other->Renderer()->FrameIndex(), 0);
}

TEST_F(GifAnimation, FramesWithoutPicturesEndPlaybackInsteadOfSpinning) {
    GifBuilder b;
    // The comment becomes a frame of its own without a picture. With endless looping asked for,
    // the lack of pictures is the one thing that can end playback.
    b.header(2, 1, kColors).loop(0).comment("no picture");
    auto image = load(b.trailer().bytes());
    new TGIFFrame(image.get()); // joins the image, without pixels
    ASSERT_EQ(image->Images()->Count(), 2);
    ASSERT_TRUE(image->Images()->FrameAt(0)->Empty());
    auto bmp = target(2, 1);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    int fired = 0;
    // The limit of 10 keeps a renderer that goes on arming timers from hanging the test; the check
    // below then reports it.
    while (clock.FireNext() && fired < 10) {
        image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
        ++fired;
    }
    // One firing is allowed, for a timer armed by the first draw before playback finds nothing to
    // show.
    EXPECT_LE(fired, 1);
    EXPECT_EQ(clock.PendingCount(), 0u);
}

} // namespace
