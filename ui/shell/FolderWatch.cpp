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
    FQuiet.setSingleShot(true);
    connect(&FQuiet, &QTimer::timeout, this, [this] { emit changed(); });
}

FolderWatch::~FolderWatch() {
    Stop();
}

void FolderWatch::Stop() {
    FQuiet.stop();
    delete FNotifier;
    FNotifier = nullptr;
    if (FFd >= 0)
        ::close(FFd); // also ends the watch
    FFd = -1;
    FWatch = -1;
}

bool FolderWatch::Watch(const QString& folder) {
    Stop();
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0)
        return false;
    FWatch = ::inotify_add_watch(FFd, NativeFromPath(folder).constData(), kEvents);
    if (FWatch < 0) {
        Stop();
        return false;
    }
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

void FolderWatch::readEvents() {
    // What changed does not matter, only that something did: drain them all.
    alignas(inotify_event) std::array<char, 16384> buffer;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(FFd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        any = true;
    }
    if (any)
        noteChange();
}

void FolderWatch::noteChange() {
    if (!FQuiet.isActive())
        FPendingSince.start();
    else if (FPendingSince.elapsed() + kQuietMilliseconds > kLongestWaitMilliseconds)
        return; // due soon enough: waiting longer would starve the report
    FQuiet.start(kQuietMilliseconds);
}
