// The folder model follows the folder shown: changes arrive without F5, a
// burst of them refreshes once, a steady writer does not refresh per change,
// and a refresh costs time in proportion to the entries.

#include "ui/shell/FolderWatch.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/FastestTime.h"
#include "ui/shell/ShellFolderModel.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>
#include <time.h>

namespace {

class FolderWatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        sorted.setSourceModel(&model);
        sorted.sort(fcName, Qt::AscendingOrder);
    }
    bool list(const QString& folder) {
        QSignalSpy finished(&model, &FolderModel::finished);
        model.SetFolder(folder);
        return WaitUntil([&] { return finished.count() > 0; });
    }
    // Waits out the quiet time twice, so that a second refresh would show.
    static void settle() { QTest::qWait(3 * FolderWatch::kQuietMilliseconds); }

    FolderModel model;
    FolderSortModel sorted;
};

TEST_F(FolderWatchTest, ABurstOfChangesShowsInOneRefreshKeepingTheRowsHeld) {
    TempTree tree;
    for (const char* name : {"a-gone", "b-keep", "c-gone", "d-grows"})
        tree.MakeFile(name, "x");
    ASSERT_TRUE(list(tree.Path()));
    // What a view holds (current row, selection) stays on its entries.
    const QPersistentModelIndex keep(RowNamed(model, "b-keep"));
    const QPersistentModelIndex grows(RowNamed(model, "d-grows"));
    QSignalSpy refreshed(&model, &FolderModel::refreshed);

    // All of it before the event loop runs again: one burst.
    for (int i = 0; i < 200; ++i)
        tree.MakeFile(QStringLiteral("new%1").arg(i));
    QFile::remove(tree.Path("a-gone"));
    QFile::remove(tree.Path("c-gone"));
    tree.MakeFile("d-grows", QByteArray(5000, 'y'));
    ASSERT_TRUE(WaitUntil([&] { return refreshed.count() > 0; }));
    settle();
    EXPECT_EQ(refreshed.count(), 1);

    QStringList expected{"b-keep", "d-grows"};
    for (int i = 0; i < 200; ++i)
        expected << QStringLiteral("new%1").arg(i);
    QCollator collator = FolderNameCollator();
    std::sort(expected.begin(), expected.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    EXPECT_EQ(NamesInOrder(sorted), expected);
    EXPECT_EQ(keep.data().toString(), "b-keep");
    EXPECT_EQ(grows.data().toString(), "d-grows");
    EXPECT_EQ(QModelIndex(grows).siblingAtColumn(fcSize).data().toString(), "5 KB");
}

TEST_F(FolderWatchTest, ASteadyWriterRefreshesNowAndThenNotPerChange) {
    TempTree tree;
    ASSERT_TRUE(list(tree.Path()));
    QSignalSpy refreshed(&model, &FolderModel::refreshed);
    std::atomic<bool> done = false;
    constexpr int kFiles = 600;
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            tree.MakeFile(QStringLiteral("w%1").arg(i), "data");
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        done = true;
    });
    int whileWriting = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        whileWriting = int(refreshed.count());
    }
    writer.join();
    // The list moves on while the writer is busy, in steps far fewer than
    // its changes (one per quiet time at the very most).
    EXPECT_GE(whileWriting, 1);
    EXPECT_LE(whileWriting, kFiles * 3 / FolderWatch::kQuietMilliseconds + 1);
    ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == kFiles; }));
}

// The event loop's share of a refresh after every other entry went: with
// work per removed row over all rows it would grow with the square.
double refreshCpuAfterRemovingEveryOther(int entries) {
    TempTree tree;
    for (int i = 0; i < entries; ++i)
        tree.MakeFile(QStringLiteral("e%1").arg(i));
    FolderModel model;
    FolderSortModel sorted;
    sorted.setSourceModel(&model);
    sorted.sort(fcName, Qt::AscendingOrder);
    QSignalSpy finished(&model, &FolderModel::finished);
    model.SetFolder(tree.Path());
    EXPECT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
    QSignalSpy refreshed(&model, &FolderModel::refreshed);
    for (int i = 0; i < entries; i += 2)
        QFile::remove(tree.Path(QStringLiteral("e%1").arg(i)));
    const double start = testsupport::ThreadSeconds();
    EXPECT_TRUE(WaitUntil([&] { return refreshed.count() > 0; }));
    const double spent = (testsupport::ThreadSeconds() - start) * 1e3;
    EXPECT_EQ(sorted.rowCount(), entries / 2);
    EXPECT_EQ(sorted.index(0, fcName).data().toString(), "e1");
    return spent;
}

TEST_F(FolderWatchTest, ARefreshTakesTimeInProportionToTheEntries) {
    const double small = refreshCpuAfterRemovingEveryOther(2000);
    const double large = refreshCpuAfterRemovingEveryOther(20000);
    // Ten times the entries: about ten times the work (sorting adds a
    // little); work that grew with the square would be a hundred times.
    EXPECT_LT(large, 40 * std::max(small, 1.0)) << small << " ms, then " << large << " ms";
    std::printf("refresh on the event loop: %.1f ms for 2000 entries, %.1f ms for 20000\n", small,
                large);
}

} // namespace
