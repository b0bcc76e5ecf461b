// The queue of calls between worker threads and a receiving object.
#include "ui/shell/ThreadMailbox.h"

void ThreadMailbox::Post(std::function<void()> call) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCalls.push_back(std::move(call));
        wake = !FWakePending;
        FWakePending = true;
    }
    // One wake for a burst of posts; by name, so that no object of ours is
    // built on this thread and read on the other outside the mutex.
    if (wake)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void ThreadMailbox::drain() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        calls.swap(FCalls);
        FWakePending = false;
    }
    for (std::function<void()>& call : calls)
        call();
}
