// Theme icons for entries and the background thumbnail maker.
// Work is keyed by path, modification time and size, so a changed file is redone.

#include "ui/shell/ShellIcons.h"
#include "ui/shell/ThreadMailbox.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QRunnable>
#include <QStyle>
#include <QThread>

namespace {

// Themes tried, in order, when the desktop's own lacks the usual names.
const char* const kFallbackThemes[] = {"Adwaita", "breeze", "gnome", "oxygen", "Tango", "hicolor"};

// Queued thumbnail requests beyond this are dropped; a later paint asks again.
constexpr int kMaxPendingThumbnails = 256;

constexpr int kThumbnailCacheCost = 64 * 1024 * 1024; // bytes of pixels

bool themeHasFolderIcon() {
    return QIcon::hasThemeIcon(QStringLiteral("folder"));
}

} // namespace

void EnsureIconTheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (themeHasFolderIcon())
        return;
    const QString original = QIcon::themeName();
    for (const char* name : kFallbackThemes) {
        QIcon::setThemeName(QString::fromLatin1(name));
        if (themeHasFolderIcon()) {
            QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
            return;
        }
    }
    QIcon::setThemeName(original);
}

namespace {
QHash<QString, QIcon>& entryIconCache() {
    static QHash<QString, QIcon> cache;
    static const bool cleared = [] {
        // Icons go with the application, before static destruction.
        qAddPostRoutine([] { entryIconCache().clear(); });
        return true;
    }();
    (void)cleared;
    return cache;
}
} // namespace

QIcon EntryIcon(const QString& iconName, const QString& genericName, bool isDir) {
    QHash<QString, QIcon>& cache = entryIconCache();
    const QString key = (isDir ? QStringLiteral("d:") : QStringLiteral("f:")) + iconName +
                        QLatin1Char('|') + genericName;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    EnsureIconTheme();
    QIcon icon;
    for (const QString& name :
         {iconName, genericName,
          isDir ? QStringLiteral("folder") : QStringLiteral("text-x-generic")}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            icon = QIcon::fromTheme(name);
            break;
        }
    }
    if (icon.isNull() && qApp)
        icon =
            QApplication::style()->standardIcon(isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    cache.insert(key, icon);
    return icon;
}

QImage SquareThumbnail(const QImage& image, int size) {
    // Centred both ways, as a type icon sits in its square; the names go
    // under the square, so they line up all the same.
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((size - image.width()) / 2, (size - image.height()) / 2, image);
    return square;
}

ThumbnailCache::ThumbnailCache(QObject* parent)
    : QObject(parent), FMailbox(new ThreadMailbox(this)) {
    // Each worker waits on a thumbnailer process; four keep four cores busy.
    FPool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
    FCache.setMaxCost(kThumbnailCacheCost);
}

ThumbnailCache::~ThumbnailCache() {
    {
        std::lock_guard<std::mutex> lock(FJobsMutex);
        FJobs.clear();
    }
    FPool.clear();
    FPool.waitForDone();
    std::unique_lock<std::mutex> lock(FJobsMutex);
    FIdle.wait(lock, [this] { return FRunning == 0; });
}

void ThumbnailCache::CancelPending() {
    {
        std::lock_guard<std::mutex> lock(FJobsMutex);
        FJobs.clear();
    }
    FPool.clear();
    FPending.clear();
    ++FGeneration;
}

QPixmap ThumbnailCache::Thumbnail(const QString& path, const QDateTime& modified, int size) {
    const QString key = QString::number(size) + QLatin1Char(':') +
                        QString::number(modified.toMSecsSinceEpoch()) + QLatin1Char(':') + path;
    if (QPixmap* ready = FCache.object(key))
        return *ready;
    if (FPending.contains(key) || FFailed.contains(key) || FPending.size() >= kMaxPendingThumbnails)
        return {};
    FPending.insert(key);
    {
        std::lock_guard<std::mutex> lock(FJobsMutex);
        FJobs.push_back({key, path, size, FGeneration});
    }
    FPool.start([this] { makeNewest(); });
    return {};
}

void ThumbnailCache::makeNewest() {
    // The newest request first: the one for what the view shows now.
    Job job;
    {
        std::lock_guard<std::mutex> lock(FJobsMutex);
        if (FJobs.empty())
            return;
        job = std::move(FJobs.back());
        FJobs.pop_back();
        ++FRunning;
    }
    struct Finished {
        ThumbnailCache& cache;
        ~Finished() {
            std::lock_guard<std::mutex> lock(cache.FJobsMutex);
            --cache.FRunning;
            cache.FIdle.notify_all();
        }
    } finished{*this};
    QImage image = MakeThumbnail(job.path, job.size);
    if (!image.isNull())
        image = SquareThumbnail(image, job.size);
    FMailbox->Post([this, job, image] { store(job.key, job.path, job.generation, image); });
}

void ThumbnailCache::store(const QString& key, const QString& path, unsigned generation,
                           const QImage& image) {
    if (generation != FGeneration)
        return;
    FPending.remove(key);
    if (image.isNull()) {
        FFailed.insert(key);
        return;
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    FCache.insert(key, pixmap, int(qMin<qint64>(image.sizeInBytes(), kThumbnailCacheCost)));
    emit ready(path);
}
