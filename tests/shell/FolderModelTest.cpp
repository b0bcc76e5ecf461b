// The folder model: what it lists, how it sorts, batches of a large folder,
// and thumbnails made in the background.

#include "tests/shell/ShellTestSupport.h"
#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ShellIcons.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtEndian>

#include <memory>

namespace {

QStringList namesInOrder(const QAbstractItemModel& m) {
    return NamesInOrder(m);
}

// The spy is connected before SetFolder, so a finished signal sent during that call is counted
// too. The result is false when the wait runs out, and the rows must not be relied on then.
bool listFolder(FolderModel& model, const QString& folder) {
    QSignalSpy finished(&model, &FolderModel::finished);
    model.SetFolder(folder);
    return WaitUntil([&] { return finished.count() > 0; });
}

// One solid colour in a format without alpha, so a test can tell picture pixels from a transparent
// margin.
QByteArray pngBytes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Computes the reflected CRC-32 that PNG stores after each chunk: it starts from all ones, takes
// the low bit first and inverts at the end.
std::uint32_t crc32Of(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Bytes are read as unsigned: a negative char would be sign-extended and spoil the upper 24
    // bits.
    for (unsigned char byte : data) {
        crc ^= byte;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose valid header claims 60000 x 60000 pixels and that has no image
// data: a thumbnail maker that trusts the header would try to decode 14 GB.
QByteArray hugeHeaderPng() {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    char be[4];
    qToBigEndian<std::uint32_t>(60000, be);
    ihdr.append(be, 4).append(be, 4);
    // The explicit length is needed because the text holds zero bytes; without it the append would
    // stop after two bytes.
    ihdr.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    // The length counts only the chunk's data, 4 + 4 + 5 = 13 bytes, while the checksum below also
    // covers the four letters of the type.
    qToBigEndian<std::uint32_t>(13, be);
    png.append(be, 4).append(ihdr);
    qToBigEndian<std::uint32_t>(crc32Of(ihdr), be);
    png.append(be, 4);
    return png;
}

class FolderModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
};

TEST_F(FolderModelTest, ListsVisibleEntriesFoldersFirstInNaturalOrder) {
    TempTree tree;
    tree.MakeDir("b_dir");
    tree.MakeDir("A_dir");
    tree.MakeFile("file10.txt", "0123456789");
    // One byte over 1 KB, so the size column has to round up to 2 KB.
    tree.MakeFile("file2.txt", QByteArray(1025, 'x'));
    tree.MakeFile(".hidden", "x");
    tree.MakeFile("picture.png", pngBytes(4, 4));
    tree.MakeFile("data.qqz", "x"); // a type no database knows
    // A link to nothing: it must show, not stop the listing.
    QFile::link(tree.Path("nowhere"), tree.Path("dangling"));

    FolderModel model;
    FolderSortModel sorted;
    sorted.setSourceModel(&model);
    // Sorting is switched on while the source is still empty, so rows have to find their place as
    // they arrive.
    sorted.sort(fcName, Qt::AscendingOrder);
    ASSERT_TRUE(listFolder(model, tree.Path()));
    EXPECT_FALSE(model.Loading());
    EXPECT_EQ(namesInOrder(sorted), (QStringList{"A_dir", "b_dir", "dangling", "data.qqz",
                                                 "file2.txt", "file10.txt", "picture.png"}));

    // Rows are looked up by name in the sorted order. A name that is not listed gives -1, hence an
    // invalid index and an empty text.
    auto row = [&](const QString& name) { return int(namesInOrder(sorted).indexOf(name)); };
    auto cell = [&](const QString& name, int column) {
        return sorted.index(row(name), column).data().toString();
    };
    EXPECT_EQ(cell("A_dir", fcType), "ファイル フォルダー");
    EXPECT_EQ(cell("A_dir", fcSize), "");
    EXPECT_EQ(cell("file2.txt", fcSize), "2 KB");
    EXPECT_EQ(cell("dangling", fcSize), "0 KB");
    // Japanese type names whatever the process locale (the tests run in C).
    EXPECT_EQ(cell("picture.png", fcType), "PNG 画像");
    EXPECT_EQ(cell("file2.txt", fcType), "平文テキストドキュメント");
    EXPECT_EQ(cell("dangling", fcType), "ファイル");
    EXPECT_EQ(cell("data.qqz", fcType), "QQZ ファイル");
    EXPECT_FALSE(cell("file2.txt", fcModified).isEmpty());
    EXPECT_FALSE(
        sorted.index(row("picture.png"), fcName).data(Qt::DecorationRole).value<QIcon>().isNull());

    // The texts stand in the order of the column constants, and the list must hold at least
    // fcCount of them because the loop indexes it by column.
    const QStringList headers = {"名前", "更新日時", "種類", "サイズ"};
    for (int c = 0; c < fcCount; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
}

TEST_F(FolderModelTest, SortsEveryColumnBothWaysKeepingFoldersTogether) {
    TempTree tree;
    tree.MakeDir("zeta");
    tree.MakeDir("alpha");
    // Ten days back keeps every file older than the folders, which carry the current time.
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    struct File {
        const char* name;
        int bytes;
        int ageDays;
    };
    for (const File& f :
         {File{"small.txt", 10, 1}, File{"big.png", 5000, 3}, File{"mid.html", 2000, 2}}) {
        const QString path = tree.MakeFile(f.name, QByteArray(f.bytes, 'x'));
        QFile file(path);
        // A file must be open for its time to be set. ReadWrite keeps the content; WriteOnly would
        // truncate it and lose the sizes under test.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(base.addDays(-f.ageDays), QFileDevice::FileModificationTime);
    }
    FolderModel model;
    FolderSortModel sorted;
    sorted.setSourceModel(&model);
    ASSERT_TRUE(listFolder(model, tree.Path()));

    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList expected;
    };
    // Descending order mirrors the whole list, so folders move to the end but stay together. In
    // the size column the folders follow their names. By time, ages of 3, 2 and 1 days put big.png
    // first and small.txt last.
    const Case cases[] = {
        {fcName, Qt::AscendingOrder, {"alpha", "zeta", "big.png", "mid.html", "small.txt"}},
        {fcName, Qt::DescendingOrder, {"small.txt", "mid.html", "big.png", "zeta", "alpha"}},
        {fcSize, Qt::AscendingOrder, {"alpha", "zeta", "small.txt", "mid.html", "big.png"}},
        {fcSize, Qt::DescendingOrder, {"big.png", "mid.html", "small.txt", "zeta", "alpha"}},
        {fcModified, Qt::AscendingOrder, {"alpha", "zeta", "big.png", "mid.html", "small.txt"}},
    };
    for (const Case& c : cases) {
        sorted.sort(c.column, c.order);
        const QStringList got = namesInOrder(sorted);
        // Folders were made now, so only their place among files is fixed.
        if (c.column == fcModified) {
            // Comparing from the third row on still proves that both folders come first, since the
            // three files must fill the rest of the five rows.
            EXPECT_EQ(got.mid(2), c.expected.mid(2)) << "column " << c.column;
            continue;
        }
        EXPECT_EQ(got, c.expected) << "column " << c.column << " order " << int(c.order);
    }
    sorted.sort(fcType, Qt::AscendingOrder);
    EXPECT_EQ(namesInOrder(sorted).mid(0, 2), (QStringList{"alpha", "zeta"}));
}

TEST_F(FolderModelTest, SizeColumnShowsKilobytesRoundedUp) {
    // Any started kilobyte counts, so 1 byte gives 1 and 1025 bytes give 2, while 0 stays 0. The
    // last value is 5242880 times 1024 and does not fit in 32 bits.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 KB"},    {1, "1 KB"},           {1024, "1 KB"},
        {1025, "2 KB"}, {1048576, "1,024 KB"}, {5368709120LL, "5,242,880 KB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatEntrySize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(FolderModelTest, LargeFolderArrivesInBatchesWhileTheLoopRuns) {
    TempTree tree;
    constexpr int kEntries = 10000;
    for (int i = 0; i < kEntries; ++i)
        tree.MakeFile(QStringLiteral("entry%1.txt").arg(i));
    FolderModel model;
    FolderSortModel sorted;
    sorted.setSourceModel(&model);
    sorted.sort(fcName, Qt::AscendingOrder);
    int batches = 0;
    bool loadingAtFirstBatch = false;
    QString firstShown;
    // Qt calls slots in the order they were connected. The sorting model connected in
    // setSourceModel, so it has taken in the batch before this lambda reads its first row.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
        if (batches++ == 0) {
            loadingAtFirstBatch = model.Loading();
            firstShown = sorted.index(0, fcName).data().toString();
        }
    });
    // Every batch lands after the rows shown, so nothing shown moves.
    int insertsBeforeShownRows = 0;
    QObject::connect(&sorted, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         // An insertion at the end finishes on the last row: 50 rows added to 100
                         // report 100 to 149 with a row count of 150. Any other range pushed shown
                         // rows down.
                         if (last + 1 != sorted.rowCount())
                             ++insertsBeforeShownRows;
                     });
    ASSERT_TRUE(listFolder(model, tree.Path()));
    EXPECT_EQ(firstShown, "entry0.txt");
    EXPECT_EQ(insertsBeforeShownRows, 0);
    EXPECT_EQ(model.rowCount(), kEntries);
    EXPECT_EQ(sorted.rowCount(), kEntries);
    EXPECT_GT(batches, 1);
    // Loading was still true when the first rows appeared, so they were usable before the listing
    // ended.
    EXPECT_TRUE(loadingAtFirstBatch);
    EXPECT_EQ(sorted.index(0, fcName).data().toString(), "entry0.txt");
    EXPECT_EQ(sorted.index(kEntries - 1, fcName).data().toString(), "entry9999.txt");
}

TEST_F(FolderModelTest, ANewFolderOrTheModelsEndStopsTheListingCleanly) {
    TempTree big, small;
    for (int i = 0; i < 3000; ++i)
        big.MakeFile(QStringLiteral("b%1").arg(i));
    small.MakeFile("only");
    {
        FolderModel model;
        // Deliberately not waited for, so the next SetFolder can arrive while this listing is
        // still running.
        model.SetFolder(big.Path());
        ASSERT_TRUE(listFolder(model, small.Path()));
        // Gives batches left over from the big folder a chance to arrive; they would show up as
        // extra rows below.
        DrainEvents();
        EXPECT_EQ(namesInOrder(model), QStringList{"only"});
    }
    auto model = std::make_unique<FolderModel>();
    model->SetFolder(big.Path());
    model.reset(); // joins the lister; queued batches go with the model
    // Anything still queued for the destroyed model would run here.
    DrainEvents();
}

TEST_F(FolderModelTest, ThumbnailsFitTheSizeAndRefuseBadImages) {
    TempTree tree;
    struct Case {
        const char* name;
        QByteArray bytes;
        int size;
        QSize expected; // invalid: no thumbnail
    };
    // The longer side is scaled to the limit and the other follows: 400 x 200 at 96 gives 96 x 48.
    // For 30 x 300 at 48 the width is 4.8, which is cut to 4, not rounded to 5.
    const Case cases[] = {
        {"wide.png", pngBytes(400, 200), 96, {96, 48}},
        {"tall.png", pngBytes(30, 300), 48, {4, 48}},
        {"small.png", pngBytes(50, 20), 96, {50, 20}}, // never enlarged
        {"broken.png", QByteArray("\x89PNG\r\n\x1a\nrubbish", 15), 96, {}},
        {"huge-header.png", hugeHeaderPng(), 256, {}},
        {"empty.png", QByteArray(), 96, {}},
    };
    for (const Case& c : cases) {
        const QImage thumb = MakeThumbnail(tree.MakeFile(c.name, c.bytes), c.size);
        // A null image reports 0 x 0, but the table's empty entries are invalid sizes, so null is
        // mapped to QSize() before comparing.
        EXPECT_EQ(thumb.isNull() ? QSize() : thumb.size(), c.expected) << c.name;
    }
}

TEST_F(FolderModelTest, ImageRowsGetTheirThumbnailOnceItIsMade) {
    TempTree tree;
    tree.MakeFile("photo.png", pngBytes(300, 150));
    tree.MakeFile("notes.txt", "text");
    FolderModel model;
    ASSERT_TRUE(listFolder(model, tree.Path()));
    // The unsorted model promises no order, so the photo may be in either of the two rows and the
    // text file is in the other.
    const int photo = model.Entry(0).name == "photo.png" ? 0 : 1;
    const QModelIndex photoIndex = model.index(photo, fcName);
    const QModelIndex notesIndex = model.index(1 - photo, fcName);

    model.SetIconSize(96, true);
    // Created after SetIconSize, so a change signalled directly by that call does not end the
    // wait.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Fetched before the event loop runs again; its cache key is later compared with that of the
    // finished thumbnail.
    const QIcon first = photoIndex.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_TRUE(WaitUntil([&] { return changed.count() > 0; }));
    const QIcon ready = photoIndex.data(Qt::DecorationRole).value<QIcon>();
    // value(0) gives an invalid size when the icon has none, so the check fails instead of reading
    // past the list.
    ASSERT_EQ(ready.availableSizes().value(0), QSize(96, 96));
    const QImage shown = ready.pixmap(96, 96).toImage();
    // 300 x 150 fits as 96 x 48, centred in the square, not stretched.
    EXPECT_EQ(shown.pixelColor(48, 48), QColor(Qt::darkGreen));
    // The picture fills rows 24 to 71 of the square, because (96 - 48) / 2 = 24, so rows 10 and 90
    // lie in the transparent margins.
    EXPECT_EQ(shown.pixelColor(48, 10).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(48, 90).alpha(), 0);
    EXPECT_NE(first.cacheKey(), ready.cacheKey());
    // Text files keep their type icon, and without thumbnails so do images.
    EXPECT_FALSE(notesIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    model.SetIconSize(16, false);
    EXPECT_NE(photoIndex.data(Qt::DecorationRole).value<QIcon>().cacheKey(), ready.cacheKey());
}

} // namespace
