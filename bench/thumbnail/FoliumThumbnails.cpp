// Folium's folder model in the thumbnail view's size over FOLDER, painted as a
// view of `--visible` rows would be: the first page, then a jump to the last
// page (which must overtake the queue), then every row; then a second visit
// that finds everything in the shared cache. Prints key=value lines: times in
// ms, the longest the event loop went without running, and peak memory.
#include "bench/ProcStatus.h"
#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ShellIcons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kIconSize = 96;

bool hasThumbnail(FolderModel& model, int row) {
    const QIcon icon = model.index(row, fcName).data(Qt::DecorationRole).value<QIcon>();
    return icon.availableSizes().value(0) == QSize(kIconSize, kIconSize);
}

// Paints rows [first, last) every 30 ms (as a view repaints on each ready
// thumbnail) until they all have their thumbnail; returns the time it took.
qint64 paintUntilReady(FolderModel& model, int first, int last, const QElapsedTimer& clock) {
    QEventLoop loop;
    QTimer paint;
    paint.setInterval(30);
    QObject::connect(&paint, &QTimer::timeout, [&] {
        bool all = true;
        for (int r = first; r < last; ++r)
            all = hasThumbnail(model, r) && all;
        if (all)
            loop.quit();
    });
    paint.start();
    QTimer::singleShot(0, &paint, [&] { emit paint.timeout({}); });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a broken build ends
    loop.exec();
    return clock.elapsed();
}

void listFolder(FolderModel& model, const QString& folder) {
    QEventLoop loop;
    QObject::connect(&model, &FolderModel::finished, &loop, &QEventLoop::quit);
    model.SetFolder(folder);
    loop.exec();
    model.SetIconSize(kIconSize, true);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_folium_thumbnails FOLDER [--visible N]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int visible = argc >= 4 ? std::atoi(argv[3]) : 40;
    std::printf("thumbnailer=%s\n", ThumbnailerProgram().toLocal8Bit().constData());

    // The event loop's longest pause: a responsive view keeps it short.
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, sinceTick.restart()); });

    FolderModel first;
    listFolder(first, folder);
    const int rows = first.rowCount();
    std::printf("files=%d\n", rows);
    sinceTick.start();
    tick.start();
    QElapsedTimer clock;
    clock.start();
    const qint64 visibleMs = paintUntilReady(first, 0, std::min(visible, rows), clock);
    const qint64 jumpStart = clock.elapsed();
    const qint64 lastPageMs =
        paintUntilReady(first, std::max(0, rows - visible), rows, clock) - jumpStart;
    const qint64 allMs = paintUntilReady(first, 0, rows, clock);
    std::printf("visible_ms=%lld\nlast_page_after_jump_ms=%lld\nall_ms=%lld\n",
                static_cast<long long>(visibleMs), static_cast<long long>(lastPageMs),
                static_cast<long long>(allMs));
    std::printf("longest_event_loop_pause_ms=%lld\n", static_cast<long long>(longestPause));

    FolderModel second;
    listFolder(second, folder);
    longestPause = 0;
    sinceTick.restart();
    QElapsedTimer again;
    again.start();
    std::printf("second_visit_all_ms=%lld\n",
                static_cast<long long>(paintUntilReady(second, 0, rows, again)));
    std::printf("second_visit_longest_pause_ms=%lld\n", static_cast<long long>(longestPause));

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("folium_peak_kib=%ld\nlargest_thumbnailer_peak_kib=%ld\n", StatusKiB("VmHWM:"),
                children.ru_maxrss);
    return 0;
}
