// Helpers of the shell and browser tests: the application object, waiting on
// the event loop, and small folder trees made on the fly.
#pragma once

#include "ui/forms/Forms.h"
#include "ui/shell/ShellFolderModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void EnsureApplication() {
    if (!Application->Initialized())
        Application->Initialize();
}

// Runs the event loop until `done` holds; false if it never does. The bound
// only keeps a broken build from hanging the suite: nothing is timed.
inline bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued work run without waiting for anything in particular.
inline void DrainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The names of a model's rows, top to bottom.
inline QStringList NamesInOrder(const QAbstractItemModel& m) {
    QStringList names;
    for (int r = 0; r < m.rowCount(); ++r)
        names << m.index(r, fcName).data().toString();
    return names;
}

// The name cell of the row showing `name`, or an invalid index.
inline QModelIndex RowNamed(const QAbstractItemModel& m, const QString& name) {
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.index(r, fcName).data().toString() == name)
            return m.index(r, fcName);
    return {};
}

class TempTree {
public:
    TempTree() { fDir.setAutoRemove(true); }
    QString Path(const QString& relative = {}) const {
        return relative.isEmpty() ? QDir::cleanPath(fDir.path())
                                  : QDir::cleanPath(fDir.path() + QLatin1Char('/') + relative);
    }
    QString MakeDir(const QString& relative) const {
        QDir().mkpath(Path(relative));
        return Path(relative);
    }
    QString MakeFile(const QString& relative, const QByteArray& content = {}) const {
        QFile f(Path(relative));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return Path(relative);
    }

private:
    QTemporaryDir fDir;
};
