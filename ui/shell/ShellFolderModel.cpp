// Lists a folder on a worker thread and feeds the model in batches, so a
// folder of many thousand entries shows its first rows at once and never blocks.

#include "ui/shell/ShellFolderModel.h"

#include "ui/shell/ShellIcons.h"

#include "thumbnails/DesktopCache.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>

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

FolderEntry describeEntry(const QFileInfo& info, const QMimeDatabase& mimes,
                          const QSet<QString>& imageTypes) {
    FolderEntry e;
    e.name = info.fileName();
    e.path = info.absoluteFilePath();
    e.isDir = info.isDir();
    e.modified = info.lastModified();
    if (e.isDir) {
        e.typeName = kFolderTypeName;
        e.iconName = QStringLiteral("folder");
        return e;
    }
    e.size = info.exists() ? info.size() : 0; // a dangling link shows as an empty file
    // By name only: reading the contents of thousands of files would make
    // listing as slow as the slowest disk.
    const QMimeType type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    e.typeName = japaneseTypeName(type, info.suffix());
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
    : QAbstractTableModel(parent), fThumbnailCache(std::make_unique<ThumbnailCache>()) {
    // The MIME comments follow the default locale; the window is Japanese
    // whatever the process locale. Set here, on the GUI thread, before any
    // lister thread reads it.
    if (QLocale().language() != QLocale::Japanese)
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    connect(fThumbnailCache.get(), &ThumbnailCache::ready, this, &FolderModel::thumbnailReady);
}

FolderModel::~FolderModel() {
    stopLister();
}

void FolderModel::stopLister() {
    if (fStop)
        fStop->store(true);
    if (fLister.joinable())
        fLister.join();
    fStop.reset();
}

void FolderModel::SetFolder(const QString& folder) {
    stopLister();
    fThumbnailCache->CancelPending();
    beginResetModel();
    fEntries.clear();
    fRowOfPath.clear();
    fFolder = folder;
    endResetModel();

    fLoading = true;
    const unsigned generation = ++fGeneration;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    fStop = stop;
    // The thread never touches the model: it posts batches, and the model
    // joins it before it dies, so `this` outlives every post.
    fLister = std::thread([this, folder, generation, stop] {
        const QMimeDatabase mimes;
        const QSet<QString> imageTypes = thumbnailMimeTypes();
        QVector<FolderEntry> batch;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        auto post = [&] {
            QMetaObject::invokeMethod(
                this,
                [this, b = std::move(batch), generation]() mutable {
                    appendBatch(std::move(b), generation);
                },
                Qt::QueuedConnection);
            batch = {};
            sinceBatch.restart();
        };
        // The names first, in the order the view sorts by default, so that
        // every batch lands after the rows already shown and nothing moves.
        // Hidden entries stay hidden, as in the desktop's file managers.
        QVector<QFileInfo> infos;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        while (it.hasNext() && !stop->load()) {
            it.next();
            infos.push_back(it.fileInfo());
        }
        const QCollator collator = FolderNameCollator();
        std::stable_sort(infos.begin(), infos.end(), [&](const QFileInfo& a, const QFileInfo& b) {
            return FolderEntryLess(collator, a.isDir(), a.fileName(), b.isDir(), b.fileName());
        });
        for (const QFileInfo& info : infos) {
            if (stop->load())
                break;
            batch.push_back(describeEntry(info, mimes, imageTypes));
            if (batch.size() >= kBatchEntries || sinceBatch.elapsed() >= kBatchMilliseconds)
                post();
        }
        if (stop->load())
            return;
        if (!batch.isEmpty())
            post();
        QMetaObject::invokeMethod(
            this, [this, generation] { finishListing(generation); }, Qt::QueuedConnection);
    });
}

void FolderModel::appendBatch(QVector<FolderEntry> batch, unsigned generation) {
    if (generation != fGeneration || batch.isEmpty())
        return;
    const int first = int(fEntries.size());
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    for (FolderEntry& e : batch) {
        fRowOfPath.insert(e.path, int(fEntries.size()));
        fEntries.push_back(std::move(e));
    }
    endInsertRows();
}

void FolderModel::finishListing(unsigned generation) {
    if (generation != fGeneration)
        return;
    if (fLister.joinable())
        fLister.join();
    fStop.reset();
    fLoading = false;
    emit finished();
}

void FolderModel::SetIconSize(int pixels, bool thumbnails) {
    if (pixels == fIconSize && thumbnails == fShowThumbnails)
        return;
    fIconSize = pixels;
    fShowThumbnails = thumbnails;
    fThumbnailCache->CancelPending();
    if (!fEntries.isEmpty())
        emit dataChanged(index(0, fcName), index(int(fEntries.size()) - 1, fcName),
                         {Qt::DecorationRole});
}

void FolderModel::thumbnailReady(const QString& path) {
    auto it = fRowOfPath.constFind(path);
    if (it == fRowOfPath.constEnd())
        return;
    const QModelIndex i = index(*it, fcName);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(fEntries.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fcCount;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= fEntries.size())
        return {};
    const FolderEntry& e = fEntries[index.row()];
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
        if (fShowThumbnails && e.isImage) {
            QPixmap thumb = fThumbnailCache->Thumbnail(e.path, e.modified, fIconSize);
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
    : QSortFilterProxyModel(parent), fCollator(FolderNameCollator()) {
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
            fCollator, leftDir, left.siblingAtColumn(fcName).data(FolderModel::SortRole).toString(),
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
        const int c = fCollator.compare(a.toString(), b.toString());
        return c != 0 ? c < 0 : byName();
    }
    default:
        return byName();
    }
}
