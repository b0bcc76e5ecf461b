// Hands work from worker threads to the thread of a receiving object. The
// calls wait in a queue under a mutex, a hand-off thread checkers can follow;
// Qt only wakes the receiver, which then runs them in order.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

class ThreadMailbox : public QObject {
    Q_OBJECT
public:
    explicit ThreadMailbox(QObject* parent = nullptr) : QObject(parent) {}

    // From any thread: `call` runs on this object's thread. Calls still
    // waiting when the mailbox goes are dropped.
    void Post(std::function<void()> call);

private:
    Q_INVOKABLE void drain();

    std::mutex FMutex;
    std::vector<std::function<void()>> FCalls;
    bool FWakePending = false;
};
