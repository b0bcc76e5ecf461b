// The folder view's thumbnails through our codecs and the desktop's shared
// cache: every format, entries another program made, stale entries, and
// files that fail. Every process of this suite gets a cache of its own.
#include "tests/shell/ShellTestSupport.h"
#include "tests/thumbnails/ThumbnailSamples.h"
#include "thumbnails/DesktopCache.h"
#include "ui/shell/NativePaths.h"
#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ShellIcons.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>

#include "codecs/Codecs.h"

namespace {

class PrivateCacheEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        fCache = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(fCache->path()));
    }
    void TearDown() override { fCache.reset(); }

private:
    std::unique_ptr<QTemporaryDir> fCache;
};
::testing::Environment* const cache =
    ::testing::AddGlobalTestEnvironment(new PrivateCacheEnvironment);

class ThumbnailViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureApplication();
        StartCodecs(); // only to write the samples
    }
    static void TearDownTestSuite() { EndCodecs(); }

    // Lists `folder` in the thumbnail view's size and waits until every
    // image row has its thumbnail or `rows` have said they changed.
    void showThumbnails(FolderModel& model, const QString& folder, int size) {
        QSignalSpy finished(&model, &FolderModel::finished);
        model.SetFolder(folder);
        ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
        model.SetIconSize(size, true);
        for (int r = 0; r < model.rowCount(); ++r)
            model.index(r, fcName).data(Qt::DecorationRole); // asks for each
    }
    static int rowOf(const FolderModel& model, const QString& name) {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.Entry(r).name == name)
                return r;
        return -1;
    }
    // The pixel of the row's decoration at the fraction (fx, fy) of the
    // square, or an invalid colour while it shows no thumbnail.
    static QColor shownAt(FolderModel& model, const QString& name, int size, double fx, double fy) {
        const QIcon icon =
            model.index(rowOf(model, name), fcName).data(Qt::DecorationRole).value<QIcon>();
        if (icon.availableSizes().value(0) != QSize(size, size))
            return {};
        const QImage image = icon.pixmap(size, size).toImage();
        return image.pixelColor(int(fx * size), int(fy * size));
    }
    static SourceFacts factsOf(const QString& path) {
        SourceFacts facts;
        EXPECT_TRUE(ReadSourceFacts(QFile::encodeName(path).toStdString(), facts));
        return facts;
    }
    static QString cacheRoot() { return QString::fromStdString(ThumbnailCacheRoot()); }
};

TEST_F(ThumbnailViewTest, EveryFormatTheRegistryReadsShowsThroughOurCodecs) {
    TempTree tree;
    const int size = 96;
    const std::vector<ThumbnailSample> samples =
        WriteThumbnailSamples(tree.Path().toStdString(), 128);
    tree.MakeFile("notes.txt", "text");
    FolderModel model;
    showThumbnails(model, tree.Path(), size);
    ASSERT_TRUE(WaitUntil([&] {
        for (const ThumbnailSample& s : samples)
            if (!shownAt(model, QString::fromStdString(s.name), size, 0.5, 0.5).isValid()) {
                model.index(rowOf(model, QString::fromStdString(s.name)), fcName)
                    .data(Qt::DecorationRole);
                return false;
            }
        return true;
    }));
    for (const ThumbnailSample& s : samples) {
        SCOPED_TRACE(s.name);
        // Centred in the square: the middles of the picture's two halves.
        const int picture = s.width > size || s.height > size
                                ? (s.width >= s.height ? size : s.width * size / s.height)
                                : s.width;
        const double from = 0.5 - 0.5 * picture / size, quarter = 0.25 * picture / size;
        const QString name = QString::fromStdString(s.name);
        const QColor left = shownAt(model, name, size, from + quarter, 0.5);
        const QColor right = shownAt(model, name, size, from + 3 * quarter, 0.5);
        const int tolerance = s.tolerance + 3;
        auto near = [tolerance](QColor shown, std::uint32_t want) {
            if (qAlpha(want) == 0)
                return shown.alpha() == 0;
            return std::abs(shown.red() - qRed(want)) <= tolerance &&
                   std::abs(shown.green() - qGreen(want)) <= tolerance &&
                   std::abs(shown.blue() - qBlue(want)) <= tolerance && shown.alpha() == 255;
        };
        EXPECT_TRUE(near(left, s.left)) << left.name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(near(right, s.right)) << right.name(QColor::HexArgb).toStdString();
    }
    EXPECT_EQ(model.index(rowOf(model, "notes.txt"), fcName)
                  .data(Qt::DecorationRole)
                  .value<QIcon>()
                  .availableSizes()
                  .value(0),
              EntryIcon({}, {}, false).availableSizes().value(0));
}

TEST_F(ThumbnailViewTest, AFreshEntryAnotherProgramMadeIsUsedAndAStaleOneIsReplaced) {
    TempTree tree;
    WriteThumbnailSamples(tree.Path().toStdString(), 128);
    // Entries written by the toolkit's PNG writer, all green, where our own
    // would show red and blue.
    auto writeTheirs = [&](const QString& name, qint64 mtime) {
        const SourceFacts facts = factsOf(tree.Path(name));
        QImage green(128, 64, QImage::Format_RGB32);
        green.fill(Qt::green);
        green.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(facts.Uri));
        green.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
        green.setText(QStringLiteral("Software"), QStringLiteral("another file manager"));
        const QString path = QString::fromStdString(
            CachedThumbnailPath(ThumbnailCacheRoot(), CacheFolderFor(96), facts.Uri));
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(green.save(path, "PNG"));
        return path;
    };
    writeTheirs(QStringLiteral("halves.png"), factsOf(tree.Path("halves.png")).MTime);
    const QString stale =
        writeTheirs(QStringLiteral("halves.bmp"), factsOf(tree.Path("halves.bmp")).MTime - 100);

    FolderModel model;
    showThumbnails(model, tree.Path(), 96);
    ASSERT_TRUE(WaitUntil([&] {
        return shownAt(model, "halves.png", 96, 0.25, 0.5).isValid() &&
               shownAt(model, "halves.bmp", 96, 0.25, 0.5).isValid();
    }));
    EXPECT_EQ(shownAt(model, "halves.png", 96, 0.25, 0.5), QColor(Qt::green));
    EXPECT_EQ(shownAt(model, "halves.png", 96, 0.75, 0.5), QColor(Qt::green));
    EXPECT_EQ(shownAt(model, "halves.bmp", 96, 0.25, 0.5), QColor(Qt::red));
    EXPECT_EQ(shownAt(model, "halves.bmp", 96, 0.75, 0.5), QColor(Qt::blue));
    const QImage replaced(stale);
    EXPECT_EQ(replaced.text(QStringLiteral("Software")), QStringLiteral("Pictor"));
    EXPECT_EQ(replaced.text(QStringLiteral("Thumb::MTime")),
              QString::number(factsOf(tree.Path("halves.bmp")).MTime));

    // A second visit takes ours from the cache, with no thumbnailer at all.
    qputenv("PICTOR_TOOL", "/nonexistent/pictor-tool");
    EXPECT_FALSE(MakeThumbnail(tree.Path("halves.bmp"), 96).isNull());
    EXPECT_TRUE(MakeThumbnail(tree.Path("halves.bmp"), 300).isNull()); // none that large yet
    qunsetenv("PICTOR_TOOL");
}

TEST_F(ThumbnailViewTest, AFileThatFailsKeepsItsTypeIconAndIsRecorded) {
    TempTree tree;
    const QString broken = tree.MakeFile("broken.emf", QByteArray(300, 'x'));
    FolderModel model;
    showThumbnails(model, tree.Path(), 96);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString failure =
        QString::fromStdString(FailedThumbnailPath(ThumbnailCacheRoot(), factsOf(broken).Uri));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(failure); }));
    DrainEvents();
    EXPECT_FALSE(shownAt(model, "broken.emf", 96, 0.5, 0.5).isValid());
    EXPECT_EQ(changed.count(), 0);
    // Recorded: no thumbnailer is asked again while the file is unchanged.
    EXPECT_TRUE(MakeThumbnail(broken, 96).isNull());
    EXPECT_EQ(QImage(failure).text(QStringLiteral("Thumb::URI")),
              QString::fromStdString(factsOf(broken).Uri));
}

TEST_F(ThumbnailViewTest, WithNoCacheFolderAThumbnailIsStillMade) {
    TempTree tree;
    WriteThumbnailSamples(tree.Path().toStdString(), 128);
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME"), home = qgetenv("HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("HOME");
    const QImage made = MakeThumbnail(tree.Path("drawing.emf"), 64);
    for (const auto& [name, value] :
         {std::pair{"XDG_CACHE_HOME", cacheHome}, std::pair{"HOME", home}})
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    ASSERT_EQ(made.size(), QSize(64, 32));
    EXPECT_EQ(made.pixelColor(16, 16), QColor(Qt::red));
    EXPECT_EQ(made.pixelColor(48, 16).alpha(), 0);
    EXPECT_TRUE(MakeThumbnail(tree.Path("missing.png"), 64).isNull());
}

TEST_F(ThumbnailViewTest, ANameThatIsNotUtf8GetsItsThumbnail) {
    TempTree tree;
    WriteThumbnailSamples(tree.Path().toStdString(), 128);
    // The browser's path keeps the bytes; the thumbnail comes from the file.
    const QByteArray odd = QFile::encodeName(tree.Path()) + "/dr\xe9wing.emf";
    ASSERT_EQ(std::rename(QFile::encodeName(tree.Path("drawing.emf")).constData(), odd.constData()),
              0);
    const QImage made = MakeThumbnail(PathFromNative(odd), 64);
    ASSERT_EQ(made.size(), QSize(64, 32));
    EXPECT_EQ(made.pixelColor(16, 16), QColor(Qt::red));
}

} // namespace
