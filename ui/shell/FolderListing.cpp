// Reads a folder with readdir and stat on the names' bytes; nothing here
// decodes a name, so none is lost.

#include "ui/shell/FolderListing.h"

#include "ui/shell/NativePaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

QDateTime modifiedOf(const struct stat& info) {
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

QVector<ListedEntry> ListFolderEntries(const QString& folder, const std::atomic<bool>& stop) {
    QVector<ListedEntry> entries;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(NativeFromPath(folder).constData()));
    if (!dir)
        return entries;
    const int fd = ::dirfd(dir.get());
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (!stop.load()) {
        const dirent* d = ::readdir(dir.get());
        if (!d)
            break;
        if (d->d_name[0] == '.')
            continue; // ".", ".." and hidden entries
        ListedEntry e;
        e.name = PathFromNative(QByteArray(d->d_name));
        e.path = prefix + e.name;
        struct stat info {};
        if (::fstatat(fd, d->d_name, &info, 0) == 0) {
            e.isDir = S_ISDIR(info.st_mode);
            e.size = S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;
            e.modified = modifiedOf(info);
        } else if (::fstatat(fd, d->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            e.exists = false; // a dangling link shows as an empty file
            e.modified = modifiedOf(info);
        } else {
            continue; // gone since readdir saw it
        }
        entries.push_back(std::move(e));
    }
    return entries;
}
