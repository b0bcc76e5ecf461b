// The entries of one folder as a table model, listed by a worker thread and
// handed to the event loop in batches, plus the proxy that sorts them.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class FolderWatch;
class ThumbnailCache;

// What the lister learns about one entry; the GUI thread only copies it.
struct FolderEntry {
    QString name; // as shown: bytes that are not UTF-8 as U+FFFD
    QString path; // absolute, keeping every byte (NativePaths.h)
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified;
    QString typeName; // the type column: the MIME type's comment
    QString iconName; // icon theme names, most specific first
    QString genericIconName;
    bool isImage = false; // a thumbnail can be made of it
};

// Columns of the details view, in the order shown.
enum FolderColumn { fcName, fcModified, fcType, fcSize, fcCount };

class ThreadMailbox;

class FolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The raw value to sort by (name, time, type, size); folders first.
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int IsDirRole = Qt::UserRole + 2;
    static constexpr int PathRole = Qt::UserRole + 3;

    explicit FolderModel(QObject* parent = nullptr);
    ~FolderModel() override;

    // Starts listing `folder` (absolute) in the background; the rows arrive
    // in batches through the event loop, then finished() is emitted. From
    // then on the folder is watched: changes update the rows in place
    // (refreshed()), and its removal emits folderGone().
    void SetFolder(const QString& folder);
    QString Folder() const { return FFolder; }
    bool Loading() const { return FLoading; }

    // Icon size for the decoration role; with `thumbnails`, image files show
    // a thumbnail made in the background once it is ready.
    void SetIconSize(int pixels, bool thumbnails);
    int IconSize() const { return FIconSize; }

    const FolderEntry& Entry(int row) const { return FEntries[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void finished();
    // The rows follow the folder's entries again after a change.
    void refreshed();
    // The folder no longer exists (or is no longer a folder).
    void folderGone();

private:
    // Lists the folder again and brings the rows in line with it.
    void refresh();
    void startLister(bool refresh);
    void joinLister();
    void appendBatch(QVector<FolderEntry> batch, unsigned generation);
    void finishListing(unsigned generation);
    void applyRefresh(QVector<FolderEntry> listed, unsigned generation);
    // Removes the rows (ascending) with one removal of one range.
    void removeListedRows(const std::vector<int>& rows);
    void folderLost(unsigned generation);
    void thumbnailReady(const QString& path);
    void stopLister();

    QString FFolder;
    QVector<FolderEntry> FEntries;
    QHash<QString, int> FRowOfPath;
    bool FLoading = false;
    bool FRefreshAgain = false; // a change came while a listing was under way
    FolderWatch* FWatch = nullptr;
    unsigned FGeneration = 0;
    int FIconSize = 16;
    bool FShowThumbnails = false;
    std::unique_ptr<ThumbnailCache> FThumbnailCache;
    // Where the lister thread posts its batches.
    ThreadMailbox* FMailbox = nullptr;
    std::shared_ptr<std::atomic<bool>> FStop;
    std::thread FLister;
};

// Sorts like a file manager: folders before files, names in natural order
// ("file2" before "file10"), letter case ignored.
class FolderSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FolderSortModel(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QCollator FCollator;
};

// The collation of names: natural order ("file2" before "file10"), letter
// case ignored, Japanese where the process has no locale.
QCollator FolderNameCollator();
// Folders before files, then names by `collator`: the default order, in
// which the lister also delivers the entries.
bool FolderEntryLess(const QCollator& collator, bool leftDir, const QString& left, bool rightDir,
                     const QString& right);

// The text of the size column: kilobytes rounded up, as file managers show it.
QString FormatEntrySize(qint64 bytes);
// The text of the date column.
QString FormatEntryTime(const QDateTime& time);
