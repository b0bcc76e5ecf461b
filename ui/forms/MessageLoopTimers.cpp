// Single-shot QTimers behind the lower floors' timer service; an exception
// from a callback goes to the application's exception display, as a timer
// event's does.
#include "ui/forms/MessageLoopTimers.h"

#include <QTimer>
#include <algorithm>

#include "base/gdi/Time.h"
#include "ui/forms/Forms.h"

MessageLoopTimerService::MessageLoopTimerService() = default;

MessageLoopTimerService::~MessageLoopTimerService() {
    for (auto& entry : FTimers) {
        delete entry.second.Timer;
    }
}

std::uint64_t MessageLoopTimerService::Arm(std::uint32_t ms, TimerCallback callback) {
    const std::uint64_t id = ++FNextId;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // Coarse timers may fire 5 % late; frame delays are meant to the millisecond.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [this, id] { fire(id); });
    FTimers.emplace(id, Pending{timer, std::move(callback)});
    timer->start(static_cast<int>(std::min<std::uint32_t>(ms, 0x7FFFFFFF)));
    return id;
}

void MessageLoopTimerService::Cancel(std::uint64_t id) {
    const auto it = FTimers.find(id);
    if (it == FTimers.end()) {
        return;
    }
    it->second.Timer->stop();
    it->second.Timer->deleteLater();
    FTimers.erase(it);
}

void MessageLoopTimerService::fire(std::uint64_t id) {
    const auto it = FTimers.find(id);
    if (it == FTimers.end()) {
        return;
    }
    // Out of the table first: the callback may arm, cancel or free its owner.
    TimerCallback callback = std::move(it->second.Callback);
    it->second.Timer->deleteLater();
    FTimers.erase(it);
    try {
        callback();
    } catch (...) {
        if (Application) {
            Application->HandleException(nullptr);
        }
    }
}

std::uint64_t MessageLoopTimerService::Now() {
    return GetTickCount64();
}

namespace {

std::unique_ptr<MessageLoopTimerService> installedTimers;

} // namespace

void InstallMessageLoopTimers() {
    if (!installedTimers) {
        installedTimers = std::make_unique<MessageLoopTimerService>();
        SetTimerService(installedTimers.get());
    }
}

void RemoveMessageLoopTimers() {
    if (installedTimers) {
        if (&CurrentTimerService() == installedTimers.get()) {
            SetTimerService(nullptr);
        }
        installedTimers.reset();
    }
}
