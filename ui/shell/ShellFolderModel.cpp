// Lists a folder on a worker thread and feeds the model in batches, so a
// folder of many thousand entries shows its first rows at once and never blocks.

#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ThreadMailbox.h"

#include "ui/shell/FolderListing.h"
#include "ui/shell/FolderWatch.h"
#include "ui/shell/NativePaths.h"
#include "ui/shell/ShellIcons.h"

#include "thumbnails/DesktopCache.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A batch goes to the event loop after this many entries or this long,
// whichever comes first, so the first rows show quickly and large folders
// do not flood the queue with tiny events.
constexpr int kBatchEntries = 512;
constexpr qint64 kBatchMilliseconds = 40;

const QString kFolderTypeName = QStringLiteral("ファイル フォルダー");

// What the project's codecs read, not the toolkit's image readers.
QSet<QString> thumbnailMimeTypes() {
    QSet<QString> types;
    for (const std::string& type : ThumbnailMimeTypes())
        types.insert(QString::fromStdString(type));
    return types;
}

// The MIME database's Japanese comment; a type it has none for (the comment
// falls back to plain ASCII English) or does not know is named after its
// extension, as the desktop's file managers do.
QString japaneseTypeName(const QMimeType& type, const QString& suffix) {
    const QString comment = type.comment();
    const bool translated =
        std::any_of(comment.begin(), comment.end(), [](QChar c) { return c.unicode() > 0x7F; });
    if (translated && !type.isDefault())
        return comment;
    return suffix.isEmpty() ? QStringLiteral("ファイル")
                            : suffix.toUpper() + QStringLiteral(" ファイル");
}

FolderEntry describeEntry(const ListedEntry& listed, const QMimeDatabase& mimes,
                          const QSet<QString>& imageTypes) {
    FolderEntry e;
    e.name = DisplayPath(listed.name);
    e.path = listed.path;
    e.isDir = listed.isDir;
    e.modified = listed.modified;
    if (e.isDir) {
        e.typeName = kFolderTypeName;
        e.iconName = QStringLiteral("folder");
        return e;
    }
    e.size = listed.exists ? listed.size : 0; // a dangling link shows as an empty file
    // By name only: reading the contents of thousands of files would make
    // listing as slow as the slowest disk.
    const QMimeType type = mimes.mimeTypeForFile(e.name, QMimeDatabase::MatchExtension);
    const qsizetype dot = e.name.lastIndexOf(QLatin1Char('.'));
    e.typeName = japaneseTypeName(type, dot < 0 ? QString() : e.name.mid(dot + 1));
    e.iconName = type.iconName();
    e.genericIconName = type.genericIconName();
    e.isImage = imageTypes.contains(type.name());
    return e;
}

} // namespace

QString FormatEntrySize(qint64 bytes) {
    const qint64 kb = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    return QLocale(QLocale::Japanese).toString(kb) + QStringLiteral(" KB");
}

QString FormatEntryTime(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
}

FolderModel::FolderModel(QObject* parent)
    : QAbstractTableModel(parent), FThumbnailCache(std::make_unique<ThumbnailCache>()) {
    // The MIME comments follow the default locale; the window is Japanese
    // whatever the process locale. Set here, on the GUI thread, before any
    // lister thread reads it.
    if (QLocale().language() != QLocale::Japanese)
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    connect(FThumbnailCache.get(), &ThumbnailCache::ready, this, &FolderModel::thumbnailReady);
    FMailbox = new ThreadMailbox(this);
    FWatch = new FolderWatch(this);
    connect(FWatch, &FolderWatch::changed, this, &FolderModel::refresh);
}

FolderModel::~FolderModel() {
    stopLister();
}

void FolderModel::stopLister() {
    if (FStop)
        FStop->store(true);
    if (FLister.joinable())
        FLister.join();
    FStop.reset();
}

void FolderModel::SetFolder(const QString& folder) {
    stopLister();
    FThumbnailCache->CancelPending();
    beginResetModel();
    FEntries.clear();
    FRowOfPath.clear();
    FFolder = folder;
    endResetModel();
    FRefreshAgain = false;
    FWatch->Watch(folder);
    FLoading = true;
    startLister(false);
}

void FolderModel::refresh() {
    if (FFolder.isEmpty())
        return;
    if (FLister.joinable()) {
        FRefreshAgain = true; // once the listing under way is in
        return;
    }
    startLister(true);
}

void FolderModel::startLister(bool refresh) {
    const QString folder = FFolder;
    const unsigned generation = ++FGeneration;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FStop = stop;
    // The thread never touches the model: it posts batches, and the model
    // joins it before it dies, so `this` outlives every post.
    FLister = std::thread([this, folder, generation, stop, refresh] {
        struct stat info {};
        if (refresh && (!StatPath(folder, info) || !S_ISDIR(info.st_mode))) {
            FMailbox->Post([this, generation] { folderLost(generation); });
            return;
        }
        const QMimeDatabase mimes;
        const QSet<QString> imageTypes = thumbnailMimeTypes();
        QVector<FolderEntry> batch;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        auto post = [&] {
            FMailbox->Post([this, b = std::move(batch), generation]() mutable {
                appendBatch(std::move(b), generation);
            });
            batch = {};
            sinceBatch.restart();
        };
        // The names first, in the order the view sorts by default, so that
        // every batch lands after the rows already shown and nothing moves.
        // Hidden entries stay hidden, as in the desktop's file managers.
        QVector<ListedEntry> listed = ListFolderEntries(folder, *stop);
        const QCollator collator = FolderNameCollator();
        // Compared by the names shown; escaped bytes sort as U+FFFD does.
        for (ListedEntry& l : listed)
            l.name = DisplayPath(l.name);
        std::stable_sort(listed.begin(), listed.end(),
                         [&](const ListedEntry& a, const ListedEntry& b) {
                             return FolderEntryLess(collator, a.isDir, a.name, b.isDir, b.name);
                         });
        for (const ListedEntry& l : listed) {
            if (stop->load())
                break;
            batch.push_back(describeEntry(l, mimes, imageTypes));
            // A new listing shows its first rows at once; a refresh replaces
            // the rows shown in one step.
            if (!refresh &&
                (batch.size() >= kBatchEntries || sinceBatch.elapsed() >= kBatchMilliseconds))
                post();
        }
        if (stop->load())
            return;
        if (refresh) {
            FMailbox->Post([this, b = std::move(batch), generation]() mutable {
                applyRefresh(std::move(b), generation);
            });
            return;
        }
        if (!batch.isEmpty())
            post();
        FMailbox->Post([this, generation] { finishListing(generation); });
    });
}

void FolderModel::appendBatch(QVector<FolderEntry> batch, unsigned generation) {
    if (generation != FGeneration || batch.isEmpty())
        return;
    const int first = int(FEntries.size());
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    for (FolderEntry& e : batch) {
        FRowOfPath.insert(e.path, int(FEntries.size()));
        FEntries.push_back(std::move(e));
    }
    endInsertRows();
}

void FolderModel::joinLister() {
    if (FLister.joinable())
        FLister.join();
    FStop.reset();
}

void FolderModel::finishListing(unsigned generation) {
    if (generation != FGeneration)
        return;
    joinLister();
    FLoading = false;
    emit finished();
    if (std::exchange(FRefreshAgain, false))
        refresh();
}

void FolderModel::folderLost(unsigned generation) {
    if (generation != FGeneration)
        return;
    joinLister();
    FWatch->Stop();
    emit folderGone();
}

namespace {

bool sameEntry(const FolderEntry& a, const FolderEntry& b) {
    return a.isDir == b.isDir && a.size == b.size && a.modified == b.modified &&
           a.typeName == b.typeName && a.iconName == b.iconName;
}

} // namespace

void FolderModel::applyRefresh(QVector<FolderEntry> listed, unsigned generation) {
    if (generation != FGeneration)
        return;
    joinLister();
    // Every step is one pass over the rows or one signal, so a refresh of a
    // large folder costs time in proportion to its entries however many changed.
    QHash<QString, int> listedRow;
    listedRow.reserve(listed.size());
    for (int i = 0; i < listed.size(); ++i)
        listedRow.insert(listed[i].path, i);
    std::vector<bool> seen(listed.size(), false);
    std::vector<int> removed;
    int firstChanged = -1, lastChanged = -1;
    for (int row = 0; row < FEntries.size(); ++row) {
        const auto it = listedRow.constFind(FEntries[row].path);
        if (it == listedRow.constEnd()) {
            removed.push_back(row);
            continue;
        }
        seen[*it] = true;
        FolderEntry& now = listed[*it];
        if (!sameEntry(FEntries[row], now)) {
            FEntries[row] = std::move(now);
            if (firstChanged < 0)
                firstChanged = row;
            lastChanged = row;
        }
    }
    if (firstChanged >= 0)
        emit dataChanged(index(firstChanged, 0), index(lastChanged, fcCount - 1));
    removeListedRows(removed);
    QVector<FolderEntry> added;
    for (int i = 0; i < listed.size(); ++i)
        if (!seen[i])
            added.push_back(std::move(listed[i]));
    appendBatch(std::move(added), generation);
    emit refreshed();
    if (std::exchange(FRefreshAgain, false))
        refresh();
}

void FolderModel::removeListedRows(const std::vector<int>& rows) {
    if (rows.empty())
        return;
    const int n = int(FEntries.size());
    const bool oneRange = rows.back() - rows.front() + 1 == int(rows.size());
    if (!oneRange) {
        // Scattered rows go to the end in one layout change, then leave as
        // one range: removing them one range at a time would move the rows
        // after each of them again and again.
        emit layoutAboutToBeChanged();
        std::vector<int> newRow(n);
        QVector<FolderEntry> reordered;
        reordered.reserve(n);
        std::size_t next = 0;
        for (int row = 0; row < n; ++row) {
            if (next < rows.size() && rows[next] == row) {
                ++next;
                continue;
            }
            newRow[row] = int(reordered.size());
            reordered.push_back(std::move(FEntries[row]));
        }
        for (int row : rows) {
            newRow[row] = int(reordered.size());
            reordered.push_back(std::move(FEntries[row]));
        }
        FEntries = std::move(reordered);
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& i : persistent)
            moved.push_back(index(newRow[i.row()], i.column()));
        changePersistentIndexList(persistent, moved);
        emit layoutChanged();
    }
    const int first = oneRange ? rows.front() : n - int(rows.size());
    const int last = first + int(rows.size()) - 1;
    beginRemoveRows({}, first, last);
    FEntries.erase(FEntries.begin() + first, FEntries.begin() + last + 1);
    endRemoveRows();
    FRowOfPath.clear();
    for (int row = 0; row < FEntries.size(); ++row)
        FRowOfPath.insert(FEntries[row].path, row);
}

void FolderModel::SetIconSize(int pixels, bool thumbnails) {
    if (pixels == FIconSize && thumbnails == FShowThumbnails)
        return;
    FIconSize = pixels;
    FShowThumbnails = thumbnails;
    FThumbnailCache->CancelPending();
    if (!FEntries.isEmpty())
        emit dataChanged(index(0, fcName), index(int(FEntries.size()) - 1, fcName),
                         {Qt::DecorationRole});
}

void FolderModel::thumbnailReady(const QString& path) {
    auto it = FRowOfPath.constFind(path);
    if (it == FRowOfPath.constEnd())
        return;
    const QModelIndex i = index(*it, fcName);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FEntries.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fcCount;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FEntries.size())
        return {};
    const FolderEntry& e = FEntries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case fcName:
            return e.name;
        case fcModified:
            return FormatEntryTime(e.modified);
        case fcType:
            return e.typeName;
        case fcSize:
            return e.isDir ? QString() : FormatEntrySize(e.size);
        }
        break;
    case Qt::ToolTipRole:
        if (index.column() == fcName)
            return e.name;
        break;
    case Qt::DecorationRole:
        if (index.column() != fcName)
            break;
        // Only a request is made here; the decoder runs elsewhere.
        if (FShowThumbnails && e.isImage) {
            QPixmap thumb = FThumbnailCache->Thumbnail(e.path, e.modified, FIconSize);
            if (!thumb.isNull())
                return QIcon(thumb);
        }
        return EntryIcon(e.iconName, e.genericIconName, e.isDir);
    case Qt::TextAlignmentRole:
        if (index.column() == fcSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case SortRole:
        switch (index.column()) {
        case fcName:
            return e.name;
        case fcModified:
            return e.modified;
        case fcType:
            return e.typeName;
        case fcSize:
            return e.size;
        }
        break;
    case IsDirRole:
        return e.isDir;
    case PathRole:
        return e.path;
    }
    return {};
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case fcName:
            return QStringLiteral("名前");
        case fcModified:
            return QStringLiteral("更新日時");
        case fcType:
            return QStringLiteral("種類");
        case fcSize:
            return QStringLiteral("サイズ");
        }
    }
    if (role == Qt::TextAlignmentRole && section == fcSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QCollator FolderNameCollator() {
    // The C locale collates by code unit and knows no numeric mode; the
    // window is Japanese, so its collation stands in.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Japanese, QLocale::Japan);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool FolderEntryLess(const QCollator& collator, bool leftDir, const QString& left, bool rightDir,
                     const QString& right) {
    if (leftDir != rightDir)
        return leftDir;
    return collator.compare(left, right) < 0;
}

FolderSortModel::FolderSortModel(QObject* parent)
    : QSortFilterProxyModel(parent), FCollator(FolderNameCollator()) {
    setSortRole(FolderModel::SortRole);
    setDynamicSortFilter(true);
}

bool FolderSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const bool leftDir = left.data(FolderModel::IsDirRole).toBool();
    const bool rightDir = right.data(FolderModel::IsDirRole).toBool();
    if (leftDir != rightDir)
        return leftDir;
    auto byName = [&] {
        return FolderEntryLess(
            FCollator, leftDir, left.siblingAtColumn(fcName).data(FolderModel::SortRole).toString(),
            rightDir, right.siblingAtColumn(fcName).data(FolderModel::SortRole).toString());
    };
    const QVariant a = left.data(FolderModel::SortRole);
    const QVariant b = right.data(FolderModel::SortRole);
    switch (left.column()) {
    case fcModified: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x != y ? x < y : byName();
    }
    case fcSize: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x != y ? x < y : byName();
    }
    case fcType: {
        const int c = FCollator.compare(a.toString(), b.toString());
        return c != 0 ? c < 0 : byName();
    }
    default:
        return byName();
    }
}
