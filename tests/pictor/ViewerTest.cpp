// Pictor's main window: its properties, the placement of small and large
// images in the backing pixels (also on a scaled screen), and every load
// failure: shown once, then an empty window that closes normally.
#include <QFont>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "apps/pictor/PictorUnit.h"
#include "apps/pictor/PicturePreload.h"
#include "base/rtl/AllocationLimit.h"
#include "codecs/Codecs.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/forms/TestGraphics.h"
#include "tests/tool/OversizedJpeg.h"

#ifndef VIEWER_TEST_SCALE
#define VIEWER_TEST_SCALE 1
#endif

namespace fs = std::filesystem;

namespace {

// The test pattern: every pixel of a picture up to 4096 x 4096 differs.
TColor patternAt(int x, int y) {
    // Blue packs bits 8 to 11 of x into its low half and those of y into its high half. Pixel
    // (300, 513) becomes red 44, green 1 and blue 0x21, so a picture that is shifted or scaled
    // can't pass for the original.
    return RGBToColor(static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
                      static_cast<std::uint8_t>(((x >> 8) & 0xF) | ((y >> 8) << 4)));
}

void writePatternBmp(const fs::path& path, int w, int h) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        // Rows are filled through ScanLine as pf24bit, three bytes a pixel in the order blue,
        // green, red. Another pixel format would need another step than 3 * x.
        auto* row = static_cast<std::uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const TColor c = patternAt(x, y);
            row[3 * x] = ColorBlue(c);
            row[3 * x + 1] = ColorGreen(c);
            row[3 * x + 2] = ColorRed(c);
        }
    }
    bmp.SaveToFile(path.string());
}

// Lives from SetUpTestSuite to TearDownTestSuite; inDir and the tests dereference it without a
// check, so neither may run outside that span.
fs::path* testFolder = nullptr;

class Viewer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads QT_SCALE_FACTOR when the application object is created, so it has to be set
        // before EnsureApplication.
        if (VIEWER_TEST_SCALE != 1)
            setenv("QT_SCALE_FACTOR", std::to_string(VIEWER_TEST_SCALE).c_str(), 1);
        EnsureApplication();
        TPicture::RegisterFileFormat("probe", "test pictures", TProbeGraphic::ClassInfo());
        // The process id keeps test programs that run at the same time out of each other's files.
        testFolder = new fs::path(fs::temp_directory_path() /
                                  ("pictor-viewer-test-" + std::to_string(getpid())));
        fs::create_directories(*testFolder);
        std::ofstream(*testFolder / "good.probe") << "20 10";
        std::ofstream(*testFolder / "bad.probe") << "3 3 reject 壊れたデータです";
        // Same content as good.probe, so only the missing extension can make the load fail.
        std::ofstream(*testFolder / "noext") << "20 10";
        std::ofstream(*testFolder / "bad.bmp") << "BM this is no bitmap";
        // The dot is in the folder's name and no file is put inside: the test expects the
        // complaint about the extension, not one about a missing file.
        fs::create_directories(*testFolder / "a.b");
        writePatternBmp(*testFolder / "small.bmp", 10, 10);
        writePatternBmp(*testFolder / "large.bmp", 2000, 2000);
    }
    static void TearDownTestSuite() {
        TPicture::UnregisterGraphicClass(TProbeGraphic::ClassInfo());
        fs::remove_all(*testFolder);
        delete testFolder;
    }
    // The form goes first, then the global pointer to it, and the last ProcessMessages handles
    // what the destruction left in the queue before the next test starts.
    void TearDown() override {
        Application->DestroyForms();
        Form1 = nullptr;
        Application->ProcessMessages();
    }

    // Starts the viewer's window with this command line, as main does.
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), "pictor");
        SetCommandLine(std::move(args));
        Application->CreateForm(Form1);
    }
    // The same, with the file read at start-up as main reads it.
    void startPreloaded(std::vector<std::string> args, PicturePreload& preload) {
        SetPicturePreload(&preload);
        start(std::move(args));
        SetPicturePreload(nullptr);
    }
    // The device pixels of the image control.
    std::vector<TColor> shownPixels() {
        const double dpr = Form1->Image1->DevicePixelRatio();
        const int w = static_cast<int>(Form1->Image1->ClientWidth() * dpr);
        const int h = static_cast<int>(Form1->Image1->ClientHeight() * dpr);
        std::vector<TColor> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.push_back(Form1->Image1->BackingPixel(x, y));
        return pixels;
    }
    // Runs the message loop until the window is closed by "the user".
    void runUntilClosed() {
        bool wasShownEmpty = false;
        QTimer::singleShot(0, [&] {
            wasShownEmpty = Form1->Widget()->isVisible();
            Form1->Close();
        });
        Application->Run();
        EXPECT_TRUE(wasShownEmpty);
        EXPECT_TRUE(Application->Terminated());
    }
    void showAndPaint() {
        Form1->Show();
        Application->ProcessMessages();
        Form1->Image1->Repaint();
        Application->ProcessMessages();
    }
    // Device pixels of the image control that differ from the pattern
    // inside `picture` and from clBtnFace outside it.
    int wrongPixels(int pictureW, int pictureH) {
        const double dpr = Form1->Image1->DevicePixelRatio();
        const int w = static_cast<int>(Form1->Image1->ClientWidth() * dpr);
        const int h = static_cast<int>(Form1->Image1->ClientHeight() * dpr);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const TColor want =
                    x < pictureW && y < pictureH ? patternAt(x, y) : ColorToRGB(clBtnFace);
                if (Form1->Image1->BackingPixel(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        return wrong;
    }

    // GoogleTest makes a new fixture object for each test, so each test begins with its own
    // recorder of message boxes.
    RecordingPresenter presenter;
};

TEST_F(Viewer, WindowAsDesigned) {
    start({});
    QWidget* w = Form1->Widget();
    EXPECT_EQ(w->windowTitle().toStdString(), "画像ビューワのつもり");
    EXPECT_EQ(Form1->ClientWidth(), 459);
    EXPECT_EQ(Form1->ClientHeight(), 329);
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Form1->BorderStyle(), bsSizeable);
    EXPECT_EQ(w->minimumSize(), QSize(0, 0));
    // The expected family goes through ResolveFontFamily as well, so the check doesn't depend on a
    // font named Tahoma being installed.
    EXPECT_EQ(w->font().family().toStdString(), ResolveFontFamily("Tahoma"));
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Application->Title(), VIEWER_TEST_SCALE == 1 ? "viewer_tests" : "viewer_hidpi_tests");

    Form1->Show();
    Application->ProcessMessages();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = w->frameGeometry();
    // Centred, held at the desktop's top-left when the screen is too small.
    EXPECT_EQ(frame.x(), std::max(0, (screen.width() - frame.width()) / 2));
    // On a screen 300 high a frame of 360 would be centred at -30, so 0 is expected there.
    EXPECT_EQ(frame.y(), std::max(0, (screen.height() - frame.height()) / 2));
    EXPECT_EQ(Form1->Image1->BoundsRect(), Rect(0, 0, 459, 329));
    Form1->SetClientWidth(600);
    Application->ProcessMessages();
    EXPECT_EQ(Form1->Image1->BoundsRect(), Rect(0, 0, 600, 329)); // follows every resize
}

TEST_F(Viewer, SmallImageSitsTopLeftOnTheWindowColour) {
    // A file name is bytes: one that is not UTF-8 opens all the same.
    const std::string invalid = "inv\xff\xfe-\xe9.bmp";
    fs::copy_file(*testFolder / "small.bmp", *testFolder / invalid,
                  fs::copy_options::overwrite_existing);
    for (const std::string& name : {std::string("small.bmp"), invalid}) {
        start({(*testFolder / name).string()});
        EXPECT_TRUE(presenter.Shown.empty()) << presenter.Texts().front();
        showAndPaint();
        // One image pixel per device pixel, whatever the screen's scale.
        EXPECT_EQ(Form1->Image1->DevicePixelRatio(), VIEWER_TEST_SCALE);
        EXPECT_EQ(Form1->Image1->DestRect(), Rect(0, 0, 10, 10));
        EXPECT_EQ(wrongPixels(10, 10), 0);
        Application->DestroyForms();
    }
}

TEST_F(Viewer, LargeImageIsCutOffAndRevealedNeverScaled) {
    start({(*testFolder / "large.bmp").string()});
    EXPECT_TRUE(presenter.Shown.empty());
    showAndPaint();
    const double dpr = Form1->Image1->DevicePixelRatio();
    // The last visible pixel in the corner. At a ratio of 1 it is (458, 328), with red 202, green
    // 72 and blue 17; a picture shrunk to fit would show a pixel from near its far corner here.
    EXPECT_EQ(Form1->Image1->BackingPixel(static_cast<int>(459 * dpr) - 1,
                                          static_cast<int>(329 * dpr) - 1),
              patternAt(static_cast<int>(459 * dpr) - 1, static_cast<int>(329 * dpr) - 1));
    EXPECT_EQ(wrongPixels(2000, 2000), 0);
    // Growing the window must uncover more of the picture at the same scale, so the whole larger
    // area is compared again.
    Form1->SetClientWidth(700);
    Form1->SetClientHeight(520);
    showAndPaint();
    EXPECT_EQ(Form1->Image1->ClientWidth(), 700);
    EXPECT_EQ(wrongPixels(2000, 2000), 0);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args; // "@" stands for the test folder
    std::string shown;             // empty: no box at all
};

// Replaces only the first @, and returns an argument without one unchanged.
std::string inDir(const std::string& arg) {
    std::string s = arg;
    if (const size_t at = s.find('@'); at != std::string::npos)
        s.replace(at, 1, testFolder->string());
    return s;
}

TEST_F(Viewer, LoadFailuresAreShownOnceThenTheWindowOpensEmpty) {
    // A relative name is expected back as a full path, built from the folder the test happens to
    // run in.
    const std::string cwd = fs::current_path().string();
    // The system's wording is fetched at run time, since it differs between platforms.
    const std::string enoent = std::strerror(ENOENT);
    const FailureCase cases[] = {
        {"no argument", {}, ""},
        {"empty argument", {""}, ""},
        {"no extension", {"@/noext"}, "拡張子 . の画像形式は処理できません."},
        {"dot only in a folder", {"@/a.b/noext"}, "拡張子 . の画像形式は処理できません."},
        {"unregistered, missing", {"a.txt"}, "拡張子 .txt の画像形式は処理できません."},
        {"extension as written", {"Photo.TxT"}, "拡張子 .TxT の画像形式は処理できません."},
        {"missing, full path",
         {"missing-viewer-file.bmp"},
         "ファイル " + cwd + "/missing-viewer-file.bmp は開けません。 " + enoent + " "},
        {"missing probe",
         {"@/gone.probe"},
         "ファイル " + inDir("@/gone.probe") + " は開けません。 " + enoent + " "},
        {"rejected by the decoder", {"@/bad.probe"}, "壊れたデータです."},
        {"extra arguments ignored",
         {"a.txt", "@/good.probe"},
         "拡張子 .txt の画像形式は処理できません."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(inDir(a));
        // Boxes of the previous case would otherwise be counted in this one.
        presenter.Shown.clear();
        start(args);
        if (c.shown.empty()) {
            EXPECT_TRUE(presenter.Shown.empty());
        } else {
            // Must be an ASSERT: the lines below index the first entry, which doesn't exist when
            // no box was shown.
            ASSERT_EQ(presenter.Shown.size(), 1u);
            EXPECT_EQ(presenter.Shown[0].Text, c.shown);
            EXPECT_EQ(presenter.Shown[0].Caption, Application->Title());
            EXPECT_EQ(presenter.Shown[0].Flags, MB_OK | MB_ICONSTOP);
            EXPECT_EQ(presenter.Shown[0].Owner, nullptr); // before the window exists
        }
        EXPECT_EQ(Form1->Image1->Picture()->Graphic(), nullptr);
        runUntilClosed();
        // Counted again after the loop has run, so a second box raised while showing or closing
        // the window is caught too.
        EXPECT_EQ(presenter.Shown.size(), c.shown.empty() ? 0u : 1u);
        Application->DestroyForms();
    }
}

TEST_F(Viewer, PlatformDecoderMessageReachesTheBox) {
    std::string expected;
    // Loading the same broken file directly yields the decoder's own text, so the test needs no
    // fixed wording.
    try {
        TBitmap().LoadFromFile(inDir("@/bad.bmp"));
    } catch (const Exception& e) {
        expected = ExceptionDisplayText(e);
    }
    ASSERT_FALSE(expected.empty()) << "the platform bitmap accepted a broken file";
    start({inDir("@/bad.bmp")});
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{expected});
    EXPECT_EQ(Form1->Image1->Picture()->Graphic(), nullptr);
}

TEST_F(Viewer, ExtensionCaseDoesNotMatterAndLaterArgumentsChangeNothing) {
    // Overwriting lets the test be repeated within one run, when the copy from the last round is
    // still in the folder.
    fs::copy_file(*testFolder / "good.probe", *testFolder / "UPPER.PROBE",
                  fs::copy_options::overwrite_existing);
    // Opening the second argument would have raised the box about .txt, so the empty list shows
    // that it was left alone.
    start({inDir("@/UPPER.PROBE"), "a.txt"});
    EXPECT_TRUE(presenter.Shown.empty());
    ASSERT_NE(Form1->Image1->Picture()->Graphic(), nullptr);
    EXPECT_EQ(Form1->Image1->Picture()->Width(), 20);
}

TEST_F(Viewer, FailingPaintIsShownOnceAndTheWindowStaysResponsive) {
    start({inDir("@/good.probe")});
    // The cast relies on SetUpTestSuite having registered TProbeGraphic for the probe extension.
    auto* g = static_cast<TProbeGraphic*>(Form1->Image1->Picture()->Graphic());
    ASSERT_NE(g, nullptr);
    // Set after the load and before the first paint, so that loading succeeds and only drawing
    // fails. The later Repaint fails in the same way but must add no second box.
    g->DrawFailure = "JPEG エラー #41";
    showAndPaint();
    Form1->Image1->Repaint();
    Application->ProcessMessages();
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"JPEG エラー #41."});
    EXPECT_TRUE(Form1->Widget()->isVisible());
    Form1->SetClientWidth(500); // still resizes and closes normally
    Application->ProcessMessages();
    EXPECT_EQ(Form1->Image1->ClientWidth(), 500);
    runUntilClosed();
    EXPECT_EQ(presenter.Shown.size(), 1u);
}

TEST_F(Viewer, EscapeCtrlWQAndCtrlQCloseTheWindow) {
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const KeyCase cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_W, Qt::ControlModifier, true},
        {Qt::Key_W, Qt::NoModifier, false},
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Q, Qt::NoModifier, true},
        {Qt::Key_Q, Qt::ControlModifier, true},
        {Qt::Key_Q, Qt::ShiftModifier, false},
        {Qt::Key_Q, Qt::AltModifier, false},
    };
    for (const KeyCase& c : cases) {
        start({});
        bool closedByKey = false;
        QTimer::singleShot(0, [&] {
            QTest::keyClick(Form1->Widget(), c.key, c.modifiers);
            closedByKey = Application->Terminated();
            Form1->Close();
        });
        Application->Run();
        EXPECT_EQ(closedByKey, c.closes) << c.key << " " << c.modifiers;
        Application->DestroyForms();
    }
}

TEST(PreloadCandidate, OnlyAFirstArgumentThatIsNoOption) {
    const struct {
        std::vector<std::string> args;
        std::string candidate;
    } cases[] = {
        {{"pictor"}, ""},
        {{"pictor", "photo.png", "more"}, "photo.png"},
        {{"pictor", ""}, ""},
        {{"pictor", "-platform", "offscreen", "photo.png"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(PreloadCandidate(static_cast<int>(args.size()), argv.data()), c.candidate)
            << args.size();
    }
}

// The picture read on the worker is the one the window would load: the same
// pixels on screen, and the change step (Transparent written) run on it.
TEST_F(Viewer, APreloadedPictureShowsAsTheWindowsOwnLoad) {
    StartCodecs();
    {
        TBitmap pattern;
        pattern.LoadFromFile(inDir("@/large.bmp"));
        TJPEGImage jpeg;
        jpeg.Assign(&pattern);
        jpeg.SaveToFile(inDir("@/pattern.jpg"));
    }
    for (const char* name : {"@/small.bmp", "@/large.bmp", "@/pattern.jpg", "@/good.probe"}) {
        SCOPED_TRACE(name);
        const std::string path = inDir(name);
        start({path});
        showAndPaint();
        const std::vector<TColor> loadedByTheWindow = shownPixels();
        Application->DestroyForms();

        PicturePreload preload(path);
        startPreloaded({path}, preload);
        EXPECT_EQ(preload.Take(path), nullptr); // the window took it
        EXPECT_TRUE(presenter.Shown.empty());
        ASSERT_NE(Form1->Image1->Picture()->Graphic(), nullptr);
        if (auto* probe = dynamic_cast<TProbeGraphic*>(Form1->Image1->Picture()->Graphic())) {
            EXPECT_EQ(probe->TransparentWrites, std::vector<bool>{false});
        }
        showAndPaint();
        EXPECT_TRUE(shownPixels() == loadedByTheWindow);
        Application->DestroyForms();
    }
    Form1 = nullptr;
    EndCodecs();
}

// A preload that failed, or read another file, is dropped: the window loads
// the argument itself and shows what it always shows.
TEST_F(Viewer, AFailedOrOtherPreloadLeavesTheLoadToTheWindow) {
    const struct {
        const char* preloaded;
        const char* argument;
    } cases[] = {
        {"@/bad.probe", "@/bad.probe"},   {"@/bad.bmp", "@/bad.bmp"},
        {"@/gone.probe", "@/gone.probe"}, {"@/noext", "@/noext"},
        {"@/good.probe", "@/small.bmp"},  {"@/good.probe", "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        presenter.Shown.clear();
        start({inDir(c.argument)});
        const std::vector<std::string> shownWithout = presenter.Texts();
        const int widthWithout = Form1->Image1->Picture()->Width();
        Application->DestroyForms();

        presenter.Shown.clear();
        PicturePreload preload(inDir(c.preloaded));
        startPreloaded({inDir(c.argument)}, preload);
        EXPECT_EQ(presenter.Texts(), shownWithout);
        EXPECT_EQ(Form1->Image1->Picture()->Width(), widthWithout);
        Application->DestroyForms();
    }
}

// Only a regular file is read ahead: a pipe read by the worker would block it
// (and leave nothing for the window's own load).
TEST_F(Viewer, APipeIsNotReadAhead) {
    const fs::path pipe = *testFolder / "pipe.probe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    PicturePreload preload(pipe.string());
    EXPECT_EQ(preload.Take(pipe.string()), nullptr);
    fs::remove(pipe);
}

// A JPEG is decoded at its first paint; a refusal there shows our limit's
// message, once, and the window stays.
TEST_F(Viewer, AnImageOverTheAllocationLimitSaysSo) {
    StartCodecs();
    WriteOversizedJpeg(*testFolder / "huge.jpg");
    start({inDir("@/huge.jpg")});
    EXPECT_TRUE(presenter.Shown.empty());
    showAndPaint();
    // The message is built for 20000 x 60000, that is 1,200,000,000 pixels.
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{
                                     PixelAllocationRefusedMessage(std::uint64_t{20000} * 60000)});
    EXPECT_TRUE(Form1->Widget()->isVisible());
    // The form and the picture it holds are destroyed here, not left to TearDown, so that they are
    // gone before EndCodecs.
    Application->DestroyForms();
    Form1 = nullptr;
    EndCodecs();
}

} // namespace
