// The base behaviours every graphic inherits from TGraphic.
#include <gtest/gtest.h>

#include "TestGraphics.h"

namespace {

TEST(Graphic, AssignmentErrorsNameBothClasses) {
    TTestGraphic graphic;
    try {
        // Without a source object there is no class to name, so the message says nil in its place.
        graphic.Assign(nullptr);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "nil を TTestGraphic に代入することはできません");
    }
    TBitmap other;
    try {
        graphic.Assign(&other); // the base AssignTo of the source refuses
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The source class comes first, the target class second.
        EXPECT_EQ(e.Message(), "TBitmap を TTestGraphic に代入することはできません");
    }
}

TEST(Graphic, TransparentNotifiesOnlyOnARealChange) {
    TTestGraphic graphic;
    int changes = 0;
    graphic.SetOnChange([&](TObject* sender) {
        EXPECT_EQ(sender, &graphic);
        ++changes;
    });
    EXPECT_FALSE(graphic.Modified());
    // Transparent starts out false, so setting false again must neither notify nor mark the
    // graphic as modified.
    graphic.SetTransparent(false);
    EXPECT_EQ(changes, 0);
    graphic.SetTransparent(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(graphic.Transparent());
    EXPECT_TRUE(graphic.Modified());
    graphic.SetTransparent(true);
    EXPECT_EQ(changes, 1);
}

TEST(Graphic, EqualsComparesEmptinessThenClassThenStoredBytes) {
    TTestGraphic a, b, c;
    TTestDerivedGraphic derived;
    EXPECT_TRUE(a.Equals(&b)); // both empty
    // The fields are written directly, which gives the graphic a size without going through its
    // setters. Only one side is empty now, so the comparison must fail in both directions.
    a.fW = a.fH = 1;
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_FALSE(b.Equals(&a));
    b.fW = b.fH = 1;
    EXPECT_TRUE(a.Equals(&b));
    c.fW = 2;
    c.fH = 1;
    EXPECT_FALSE(a.Equals(&c));
    // Same size as a, so the class alone makes the two unequal.
    derived.fW = derived.fH = 1;
    EXPECT_FALSE(a.Equals(&derived));
}

TEST(Graphic, SetSizeWritesWidthThenHeight) {
    TTestGraphic graphic;
    graphic.SetSize(3, 4);
    // TTestGraphic logs its setter calls in order, so the string shows both the values and the
    // sequence.
    EXPECT_EQ(graphic.calls, "W3H4");
}

TEST(Graphic, DrawWithOpacityPutsTheGraphicDownOpaque) {
    // The opacity byte is accepted and ignored: the pixels land unblended.
    TBitmap source(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            source.Canvas()->SetPixels(x, y, RGB(200, 10, 40));
    TBitmap target(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            target.Canvas()->SetPixels(x, y, RGB(255, 255, 255));
    // The 2 x 2 source covers (1, 1) to (2, 2), so the corners (0, 0) and (3, 3) must stay white.
    // Blended at 10 of 255, red would come out near 253 instead of 200.
    target.Canvas()->Draw(1, 1, &source, 10);
    EXPECT_EQ(target.Canvas()->Pixels(1, 1), RGB(200, 10, 40));
    EXPECT_EQ(target.Canvas()->Pixels(2, 2), RGB(200, 10, 40));
    EXPECT_EQ(target.Canvas()->Pixels(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(target.Canvas()->Pixels(3, 3), RGB(255, 255, 255));
}

TEST(Graphic, FilesRoundTripThroughStreams) {
    TempDir dir;
    TTestGraphic graphic;
    graphic.fW = 42;
    graphic.SaveToFile(dir.file("x.tgr"));
    TTestGraphic back;
    back.LoadFromFile(dir.file("x.tgr"));
    // A fresh object is used for loading, so 42 can only have come from the file.
    EXPECT_EQ(back.Width(), 42);
    // Reading a missing file and writing into a missing directory raise different exceptions, so
    // callers can tell opening from creating.
    EXPECT_THROW(back.LoadFromFile(dir.file("none.tgr")), EFOpenError);
    EXPECT_THROW(back.SaveToFile(dir.file("no/such/dir.tgr")), EFCreateError);
}

TEST(Graphic, ReportProgressPassesEveryArgument) {
    TTestGraphic graphic;
    std::string seen;
    graphic.SetOnProgress([&](TObject* sender, TProgressStage stage, std::uint8_t percent,
                              bool redraw, const TRect& r, const std::string& msg) {
        EXPECT_EQ(sender, &graphic);
        // to_string promotes the 8-bit percentage to int, so it appears as the number 50 and not
        // as a character. Stage and redraw both print as 1 here.
        seen = std::to_string(stage) + "/" + std::to_string(percent) + "/" +
               std::to_string(redraw) + "/" + std::to_string(r.Right) + "/" + msg;
    });
    // The rectangle is 7 wide and 1 high, so a mix-up of Right and Bottom would show in the
    // result.
    graphic.ReportProgress(&graphic, psRunning, 50, true, Rect(0, 0, 7, 1), "msg");
    EXPECT_EQ(seen, "1/50/1/7/msg");
}

TEST(Graphic, CreateGraphicRefusesAbstractAndForeignClasses) {
    EXPECT_THROW(CreateGraphic(TGraphic::ClassInfo()), EInvalidGraphicOperation);
    // TPicture is a class with class info of its own but not a graphic, so it is refused with the
    // same exception as the abstract base.
    EXPECT_THROW(CreateGraphic(TPicture::ClassInfo()), EInvalidGraphicOperation);
    // The caller owns the object that CreateGraphic returns, hence the unique_ptr.
    std::unique_ptr<TGraphic> g(CreateGraphic(TTestGraphic::ClassInfo()));
    EXPECT_EQ(g->ClassType(), TTestGraphic::ClassInfo());
}

} // namespace
