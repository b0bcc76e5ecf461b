// The entries of one folder read by their bytes, so that names that are not
// UTF-8 are listed, opened and entered like any other.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <atomic>

struct ListedEntry {
    QString name;       // escaped as NativePaths.h says; DisplayPath shows it
    QString path;       // the folder's path, "/", the name
    bool isDir = false; // a folder, or a link to one
    bool exists = true; // false for a link that leads nowhere
    qint64 size = 0;
    QDateTime modified;
};

// Every entry of `folder` but "." and "..", and hidden ones (names that begin
// with "."), in the order the folder gives them; empty when it cannot be read.
// Ends early once `stop` is set.
QVector<ListedEntry> ListFolderEntries(const QString& folder, const std::atomic<bool>& stop);
