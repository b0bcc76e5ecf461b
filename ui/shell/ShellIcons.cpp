// Theme icons for entries and the background thumbnail maker.
// Work is keyed by path, modification time and size, so a changed file is redone.

#include "ui/shell/ShellIcons.h"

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

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent) {
    // Each worker waits on a thumbnailer process; four keep four cores busy.
    fPool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
    fCache.setMaxCost(kThumbnailCacheCost);
}

ThumbnailCache::~ThumbnailCache() {
    fPool.clear();
    fPool.waitForDone();
}

void ThumbnailCache::CancelPending() {
    fPool.clear();
    fPending.clear();
    ++fGeneration;
}

QPixmap ThumbnailCache::Thumbnail(const QString& path, const QDateTime& modified, int size) {
    const QString key = QString::number(size) + QLatin1Char(':') +
                        QString::number(modified.toMSecsSinceEpoch()) + QLatin1Char(':') + path;
    if (QPixmap* ready = fCache.object(key))
        return *ready;
    if (fPending.contains(key) || fFailed.contains(key) || fPending.size() >= kMaxPendingThumbnails)
        return {};
    fPending.insert(key);
    const unsigned generation = fGeneration;
    fPool.start(
        [this, key, path, size, generation] {
            QImage image = MakeThumbnail(path, size);
            if (!image.isNull())
                image = SquareThumbnail(image, size);
            QMetaObject::invokeMethod(
                this, [this, key, path, generation, image] { store(key, path, generation, image); },
                Qt::QueuedConnection);
        },
        ++fPriority);
    return {};
}

void ThumbnailCache::store(const QString& key, const QString& path, unsigned generation,
                           const QImage& image) {
    if (generation != fGeneration)
        return;
    fPending.remove(key);
    if (image.isNull()) {
        fFailed.insert(key);
        return;
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    fCache.insert(key, pixmap, int(qMin<qint64>(image.sizeInBytes(), kThumbnailCacheCost)));
    emit ready(path);
}
