// The format registry and TPicture: look-up by extension, row order and
// removal, and what a load does to the picture and its notifications.
#include <gtest/gtest.h>

#include "TestGraphics.h"
#include "base/rtl/Strings.h"

namespace {

// Checks the format registry and how TPicture uses it to pick a graphic class, install the loaded
// graphic and notify listeners. The registry is shared by the whole process, so TearDown removes
// TTestGraphic, which also takes the rows of its descendants, even when an ASSERT ended the test
// early. Tests may therefore register these classes freely, but a row for an unrelated class would
// need its own removal. PictureLoad builds on this with a registered "tgr" format and a picture
// whose notifications are counted.
class Registry : public ::testing::Test {
protected:
    void TearDown() override { TPicture::UnregisterGraphicClass(TTestGraphic::ClassInfo()); }
    TempDir dir;
};

TEST_F(Registry, PlatformRowsStandInOrder) {
    struct Row {
        const char* ext;
        const char* desc;
        TGraphicClass cls;
    };
    const Row rows[] = {
        {"wmf", "メタファイル", TMetafile::ClassInfo()},
        {"emf", "エンハンスメタファイル", TMetafile::ClassInfo()},
        {"ico", "アイコン", TIcon::ClassInfo()},
        {"tiff", "TIFF 画像", TWICImage::ClassInfo()},
        {"tif", "TIFF 画像", TWICImage::ClassInfo()},
        {"bmp", "ビットマップ", TBitmap::ClassInfo()},
    };
    const TFileFormatsList& list = GetFileFormats();
    // Only a minimum is required, because further rows may follow the platform's own; the first
    // six positions are fixed.
    ASSERT_GE(list.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Items(i).Extension, rows[i].ext);
        EXPECT_EQ(list.Items(i).Description, rows[i].desc);
        EXPECT_EQ(list.Items(i).GraphicClass, rows[i].cls);
        EXPECT_EQ(list.Items(i).DescResID, 0);
    }
    const TClipboardFormats& clip = GetClipboardFormats();
    ASSERT_GE(clip.Count(), 3);
    EXPECT_EQ(clip.Formats(0), CF_METAFILEPICT);
    EXPECT_EQ(clip.Formats(1), CF_ENHMETAFILE);
    EXPECT_EQ(clip.Formats(2), CF_BITMAP);
    EXPECT_EQ(clip.FindFormat(CF_BITMAP), TBitmap::ClassInfo());
    EXPECT_EQ(clip.FindFormat(CF_ENHMETAFILE), TMetafile::ClassInfo());
}

TEST_F(Registry, LetterCaseOfTheExtensionDoesNotMatter) {
    TPicture::RegisterFileFormat("TGR", "test", TTestGraphic::ClassInfo());
    // A new row goes to the end of the list, and its extension is stored in lower case.
    EXPECT_EQ(GetFileFormats().Items(GetFileFormats().Count() - 1).Extension, "tgr");
    for (const char* name : {"PHOTO.TGR", "photo.Tgr", "photo.tgr"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, {'T', 'G', 7});
        TPicture picture;
        picture.LoadFromFile(path);
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassType(), TTestGraphic::ClassInfo());
        EXPECT_EQ(picture.Width(), 7);
    }
}

TEST_F(Registry, UnknownOrMissingExtensionNamesItAsWritten) {
    struct Case {
        std::string name;
        std::string ext;
    };
    // None of these files is created. The error must be about the extension, which shows that the
    // class is looked up before the file is opened.
    const Case cases[] = {
        {"photo.XyZ", "XyZ"},
        {"a.b/picture", ""},      // the dot is in a directory name
        {"archive.tar.Gz", "Gz"}, // only the last dot counts
        {"trailing.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        int changes = 0;
        picture.SetOnChange([&](TObject*) { ++changes; });
        try {
            picture.LoadFromFile(dir.file(c.name));
            FAIL() << "no exception";
        } catch (const EInvalidGraphic& e) {
            // The message keeps the letter case of the file name, although the look-up itself
            // ignores case.
            EXPECT_EQ(e.Message(), "拡張子 ." + c.ext + " の画像形式は処理できません");
        }
        EXPECT_EQ(picture.Graphic(), nullptr);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(Registry, NewerRowWinsAndRemovalRestoresTheOlder) {
    auto& list = GetFileFormats();
    const int before = list.Count();
    EXPECT_EQ(list.FindExt("BMP"), TBitmap::ClassInfo());
    // The look-up prefers the row added last, so this one hides the platform's "bmp" row without
    // replacing it. Removing it makes TBitmap visible again and brings the count back.
    TPicture::RegisterFileFormat("bmp", "override", TTestGraphic::ClassInfo());
    EXPECT_EQ(list.FindExt("bmp"), TTestGraphic::ClassInfo());
    TPicture::UnregisterGraphicClass(TTestGraphic::ClassInfo());
    EXPECT_EQ(list.FindExt("bmp"), TBitmap::ClassInfo());
    EXPECT_EQ(list.Count(), before);
}

TEST_F(Registry, RemovingABaseClassTakesItsDescendants) {
    auto& list = GetFileFormats();
    TPicture::RegisterFileFormat("tga", "base", TTestGraphic::ClassInfo());
    TPicture::RegisterFileFormat("tgb", "derived", TTestDerivedGraphic::ClassInfo());
    TPicture::RegisterFileFormat("tgc", "sibling", TOtherTestGraphic::ClassInfo());
    TPicture::RegisterClipboardFormat(0xC123, TTestDerivedGraphic::ClassInfo());
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(0xC123));

    // Removal works downwards only: the derived class loses its file row and its clipboard row,
    // while the base class it inherits from keeps "tga".
    TPicture::UnregisterGraphicClass(TTestDerivedGraphic::ClassInfo());
    EXPECT_EQ(list.FindExt("tga"), TTestGraphic::ClassInfo()); // a base stays
    EXPECT_EQ(list.FindExt("tgb"), nullptr);
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(0xC123));

    // The sibling "tgc" goes with the base here because its class also descends from TTestGraphic.
    TPicture::UnregisterGraphicClass(TTestGraphic::ClassInfo());
    EXPECT_EQ(list.FindExt("tga"), nullptr);
    EXPECT_EQ(list.FindExt("tgc"), nullptr);
}

TEST_F(Registry, FindClassNameIsExactAndNewestFirst) {
    auto& list = GetFileFormats();
    EXPECT_EQ(list.FindClassName("TBitmap"), TBitmap::ClassInfo());
    EXPECT_EQ(list.FindClassName("tbitmap"), nullptr);
    // The class exists in the program but has no row yet, so the search covers registered rows,
    // not all known classes.
    EXPECT_EQ(list.FindClassName("TTestGraphic"), nullptr);
    TPicture::RegisterFileFormat("tga", "base", TTestGraphic::ClassInfo());
    EXPECT_EQ(list.FindClassName("TTestGraphic"), TTestGraphic::ClassInfo());
}

TEST_F(Registry, FilterStringsListNewestFirst) {
    TPicture::RegisterFileFormat("tga", "Test A", TTestGraphic::ClassInfo());
    TPicture::RegisterFileFormat("tgb", "Test B", TTestDerivedGraphic::ClassInfo());
    std::string descriptions, filters;
    // The class argument limits the result to rows of that class and its descendants, so the
    // platform formats do not appear. GraphicFilter puts a combined row with all the masks in
    // front.
    GetFileFormats().BuildFilterStrings(TTestGraphic::ClassInfo(), descriptions, filters);
    EXPECT_EQ(descriptions, "Test B (*.tgb)|*.tgb|Test A (*.tga)|*.tga");
    EXPECT_EQ(filters, "*.tgb;*.tga");
    EXPECT_EQ(GraphicFilter(TTestGraphic::ClassInfo()),
              "すべて (*.tgb;*.tga)|*.tgb;*.tga|Test B (*.tgb)|*.tgb|Test A (*.tga)|*.tga");
}

class PictureLoad : public Registry {
protected:
    void SetUp() override {
        TPicture::RegisterFileFormat("tgr", "test", TTestGraphic::ClassInfo());
        picture.SetOnChange([this](TObject* sender) {
            EXPECT_EQ(sender, &picture);
            ++changes;
        });
        // Messages are joined, so a progress report forwarded twice would read "loadload".
        picture.SetOnProgress([this](TObject*, TProgressStage, std::uint8_t, bool, const TRect&,
                                     const std::string& msg) { progress += msg; });
    }
    TPicture picture;
    int changes = 0;
    std::string progress;
};

TEST_F(PictureLoad, SuccessFiresExactlyOneChangeAndForwardsProgress) {
    // The test graphic notifies a change of its own while loading.
    picture.LoadFromFile(dir.write("a.tgr", {'T', 'G', 5}));
    // The graphic notifies during its load, before its size is set. That change must not reach the
    // picture's listener; the single one counted belongs to the installation of the finished
    // graphic.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(progress, "load");
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 1);
    // After installation the graphic's changes are the picture's.
    static_cast<TTestGraphic*>(picture.Graphic())->NotifyChange(nullptr);
    EXPECT_EQ(changes, 2);
}

TEST_F(PictureLoad, FailureLeavesPictureAndNotificationsUntouched) {
    picture.LoadFromFile(dir.write("good.tgr", {'T', 'G', 9}));
    TGraphic* kept = picture.Graphic();
    changes = 0;
    // With 'x' as third byte the test graphic notifies first and throws afterwards, so the zero
    // count below also proves that a half-loaded graphic is not yet connected.
    const std::string broken = dir.write("broken.tgr", {'T', 'G', 'x'});
    try {
        picture.LoadFromFile(broken);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "broken test graphic");
    }
    EXPECT_THROW(picture.LoadFromFile(dir.file("missing.tgr")), EFOpenError);
    EXPECT_EQ(picture.Graphic(), kept);
    EXPECT_EQ(picture.Width(), 9);
    EXPECT_EQ(changes, 0);
    // The old graphic must still be connected after both failures, not merely still present.
    static_cast<TTestGraphic*>(kept)->NotifyChange(nullptr);
    EXPECT_EQ(changes, 1);
}

TEST_F(PictureLoad, MissingFileNamesTheFullPath) {
    const std::string path = dir.file("missing.tgr");
    try {
        picture.LoadFromFile(path);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The rest of the message is left open.
        EXPECT_EQ(e.Message().rfind("ファイル " + ExpandFileName(path) + " は開けません。 ", 0), 0u)
            << e.Message();
    }
}

TEST_F(PictureLoad, AssignCopiesIntoANewGraphicAndNullEmpties) {
    picture.LoadFromFile(dir.write("a.tgr", {'T', 'G', 3}));
    TPicture copy;
    int copyChanges = 0;
    copy.SetOnChange([&](TObject*) { ++copyChanges; });
    copy.Assign(&picture);
    ASSERT_NE(copy.Graphic(), nullptr);
    EXPECT_NE(copy.Graphic(), picture.Graphic());
    EXPECT_EQ(copy.Graphic()->ClassType(), TTestGraphic::ClassInfo());
    EXPECT_TRUE(copy.Graphic()->Equals(picture.Graphic()));
    // TTestGraphic::Assign notifies on its own while copying, yet the listener hears a single
    // change for the whole assignment.
    EXPECT_EQ(copyChanges, 1);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Graphic(), nullptr);
    EXPECT_EQ(copyChanges, 2);
}

TEST_F(PictureLoad, ForcingAClassReplacesAnotherOnly) {
    picture.LoadFromFile(dir.write("a.tgr", {'T', 'G', 3}));
    changes = 0;
    // Asking for a bitmap while another class is held replaces that graphic, which counts as a
    // change. The second call finds a TBitmap already there and returns the same object silently.
    TBitmap* bitmap = picture.Bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(static_cast<TGraphic*>(bitmap), picture.Graphic());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picture.Bitmap(), bitmap);
    EXPECT_EQ(changes, 1);
    bitmap->SetSize(2, 2); // the forced graphic is connected
    EXPECT_EQ(changes, 2);
}

TEST_F(PictureLoad, StoredDataNamesTheClassThenItsData) {
    picture.LoadFromFile(dir.write("a.tgr", {'T', 'G', 4}));
    TMemoryStream stored;
    picture.WriteData(stored);
    // 12 is the length of "TTestGraphic". The graphic's own bytes follow directly, with no
    // terminator or size between them.
    const std::vector<std::uint8_t> expected = {12,  'T', 'T', 'e', 's', 't', 'G', 'r',
                                                'a', 'p', 'h', 'i', 'c', 'T', 'G', 4};
    EXPECT_EQ(streamBytes(stored), expected);

    TPicture back;
    // Writing left the position at the end, so it has to go back before reading.
    stored.SetPosition(0);
    back.ReadData(stored);
    ASSERT_NE(back.Graphic(), nullptr);
    EXPECT_EQ(back.Width(), 4);

    // A class no row has leaves the picture empty.
    TMemoryStream unknown;
    // "TNone" is well formed with its length of 5, but no row has such a class. The picture held a
    // graphic before, so the result also shows that the old one is dropped.
    const std::vector<std::uint8_t> bytes = {5, 'T', 'N', 'o', 'n', 'e', 1, 2};
    unknown.WriteBuffer(bytes.data(), bytes.size());
    unknown.SetPosition(0);
    back.ReadData(unknown);
    EXPECT_EQ(back.Graphic(), nullptr);
}

// A listener beside OnChange.
struct CountingNotifier : IChangeNotifier {
    int count = 0;
    void Changed() override { ++count; }
};

TEST_F(PictureLoad, SecondListenerHearsEveryChange) {
    CountingNotifier notifier;
    picture.SetNotify(&notifier);
    picture.LoadFromFile(dir.write("a.tgr", {'T', 'G', 4}));
    picture.Assign(nullptr);
    // One change for the load and one for emptying; setting a notifier does not displace OnChange,
    // which counts the same two.
    EXPECT_EQ(notifier.count, 2);
    EXPECT_EQ(changes, 2);
}

} // namespace
