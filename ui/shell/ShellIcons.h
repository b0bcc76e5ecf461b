// Entry icons from the desktop's icon theme, and thumbnails of images made by
// worker threads so that painting never waits for a decoder.
#pragma once

#include <QCache>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Makes sure a theme with the common names ("folder", "text-x-generic") is
// in use: a bare X session often names none, then a present one is chosen.
void EnsureIconTheme();

// The theme icon of an entry: `iconName`, else `genericName`, else the plain
// folder or file icon of the theme, else the widget style's own.
QIcon EntryIcon(const QString& iconName, const QString& genericName, bool isDir);

// The thumbnail of `path` within `size` x `size` (never enlarged), drawn by
// the project's codecs and kept in the desktop's shared cache; a null image
// when the file is no picture they read. Blocks: call it off the GUI thread.
QImage MakeThumbnail(const QString& path, int size);
// The `pictor-tool` that makes thumbnails: $PICTOR_TOOL, else beside the
// program or in its build tree, else on the PATH; empty when there is none.
QString ThumbnailerProgram();
// `image` (at most `size` square) centred on a transparent square of `size`.
QImage SquareThumbnail(const QImage& image, int size);

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailCache(QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The thumbnail when it is ready, else a null pixmap; a missing one is
    // queued (newest requests first) and ready() follows when it is made.
    QPixmap Thumbnail(const QString& path, const QDateTime& modified, int size);
    // Forgets queued work, e.g. when another folder is shown.
    void CancelPending();

signals:
    void ready(const QString& path);

private:
    void store(const QString& key, const QString& path, unsigned generation, const QImage& image);

    QThreadPool fPool;
    QCache<QString, QPixmap> fCache;
    QSet<QString> fPending;
    QSet<QString> fFailed;
    unsigned fGeneration = 0;
    int fPriority = 0;
};
