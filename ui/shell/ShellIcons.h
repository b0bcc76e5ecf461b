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
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

class ThreadMailbox;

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
    struct Job {
        QString key, path;
        int size = 0;
        unsigned generation = 0;
    };
    // On a worker: makes the newest waiting thumbnail and posts it to store.
    void makeNewest();
    void store(const QString& key, const QString& path, unsigned generation, const QImage& image);

    ThreadMailbox* FMailbox;
    std::mutex FJobsMutex;
    std::vector<Job> FJobs; // the newest last
    // Workers inside makeNewest, under FJobsMutex: the destructor waits on
    // this as well as on the pool, so that what the workers did is seen to
    // end before the cache goes (the pool's own wait is not visible to
    // ThreadSanitizer).
    int FRunning = 0;
    std::condition_variable FIdle;
    QThreadPool FPool;
    QCache<QString, QPixmap> FCache;
    QSet<QString> FPending;
    QSet<QString> FFailed;
    unsigned FGeneration = 0;
};
