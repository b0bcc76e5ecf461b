// Watches one folder with inotify and reports, debounced, that its entries
// changed: a burst of changes gives one report, and a steady stream of them
// one report per interval, so a busy folder is listed again only now and then.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

class FolderWatch : public QObject {
    Q_OBJECT
public:
    // Quiet time after the last change before the report; the longest a
    // change waits while changes keep coming.
    static constexpr int kQuietMilliseconds = 150;
    static constexpr int kLongestWaitMilliseconds = 1000;

    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;

    // Watches `folder` (a path as NativePaths.h has it) instead of the one
    // before; false when it cannot be watched (then nothing is reported).
    bool Watch(const QString& folder);
    void Stop();

signals:
    // Entries were added, removed, renamed or written, or the folder itself
    // was removed or moved away.
    void changed();

private:
    void readEvents();
    void noteChange();

    int FFd = -1;
    int FWatch = -1;
    QSocketNotifier* FNotifier = nullptr;
    QTimer FQuiet;
    QElapsedTimer FPendingSince;
};
