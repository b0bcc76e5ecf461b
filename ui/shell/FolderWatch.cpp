// The inotify watch of the shown folder and the timer that gathers its
// events into one report.

#include "ui/shell/FolderWatch.h"

#include "ui/shell/NativePaths.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                             IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderWatch::FolderWatch(QObject* parent) : QObject(parent) {
    fQuiet.setSingleShot(true);
    connect(&fQuiet, &QTimer::timeout, this, [this] { emit changed(); });
}

FolderWatch::~FolderWatch() {
    Stop();
}

void FolderWatch::Stop() {
    fQuiet.stop();
    delete fNotifier;
    fNotifier = nullptr;
    if (fFd >= 0)
        ::close(fFd); // also ends the watch
    fFd = -1;
    fWatch = -1;
}

bool FolderWatch::Watch(const QString& folder) {
    Stop();
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0)
        return false;
    fWatch = ::inotify_add_watch(fFd, NativeFromPath(folder).constData(), kEvents);
    if (fWatch < 0) {
        Stop();
        return false;
    }
    fNotifier = new QSocketNotifier(fFd, QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

void FolderWatch::readEvents() {
    // What changed does not matter, only that something did: drain them all.
    alignas(inotify_event) std::array<char, 16384> buffer;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fFd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        any = true;
    }
    if (any)
        noteChange();
}

void FolderWatch::noteChange() {
    if (!fQuiet.isActive())
        fPendingSince.start();
    else if (fPendingSince.elapsed() + kQuietMilliseconds > kLongestWaitMilliseconds)
        return; // due soon enough: waiting longer would starve the report
    fQuiet.start(kQuietMilliseconds);
}
