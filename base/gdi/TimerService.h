// Message-loop timers for the floors below the window system: a callback
// armed for some milliseconds, its cancellation, and the clock they run on.
// The window layer installs the real service; tests and tools move a manual
// clock by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

using TimerCallback = std::function<void()>;

class TimerService {
public:
    virtual ~TimerService() = default;
    // Runs `callback` once, on the message loop's thread, `ms` milliseconds
    // after Now(). The id is never 0.
    virtual std::uint64_t Arm(std::uint32_t ms, TimerCallback callback) = 0;
    // Forgets a pending timer; an id that fired or was cancelled is ignored.
    virtual void Cancel(std::uint64_t id) = 0;
    // Milliseconds of the clock the timers run on.
    virtual std::uint64_t Now() = 0;
};

// The service timers arm on: the installed one, else a process-wide manual
// clock that nobody advances (without a message loop nothing fires).
TimerService& CurrentTimerService();
// Installs `service` (not owned; null brings back the default) and returns
// the one installed before.
TimerService* SetTimerService(TimerService* service);

// Installs a service for the lifetime of a scope.
class ScopedTimerService {
public:
    explicit ScopedTimerService(TimerService& service) : FPrevious(SetTimerService(&service)) {}
    ~ScopedTimerService() { SetTimerService(FPrevious); }
    ScopedTimerService(const ScopedTimerService&) = delete;
    ScopedTimerService& operator=(const ScopedTimerService&) = delete;

private:
    TimerService* FPrevious;
};

// A clock moved by hand. Timers fire in order of their deadlines (in arming
// order on a tie) and see the clock at their deadline while they run.
class ManualTimerService : public TimerService {
public:
    explicit ManualTimerService(std::uint64_t start = 0) : FNow(start) {}
    std::uint64_t Arm(std::uint32_t ms, TimerCallback callback) override;
    void Cancel(std::uint64_t id) override;
    std::uint64_t Now() override { return FNow; }

    // Moves the clock on by `ms`, firing every timer that falls due on the way.
    void Advance(std::uint64_t ms);
    // Moves the clock to the earliest deadline (not back) and fires that
    // timer; false when none is pending.
    bool FireNext();
    // Moves the clock on without firing anything: time spent inside a
    // handler, while the message loop cannot dispatch.
    void Pass(std::uint64_t ms) { FNow += ms; }
    std::size_t PendingCount() const { return FPending.size(); }
    // The earliest deadline; only meaningful while PendingCount() > 0.
    std::uint64_t NextDeadline() const { return FPending.begin()->first.first; }

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>; // deadline, id
    void fire(std::map<Key, TimerCallback>::iterator it);
    std::uint64_t FNow;
    std::uint64_t FNextId = 0;
    std::map<Key, TimerCallback> FPending;
    std::unordered_map<std::uint64_t, std::uint64_t> FDeadlines; // id -> deadline
};

// One timer of one owner, armed again and again: arming replaces what is
// pending, and the destructor cancels it. The owner may destroy the timer
// from inside its own callback.
class OneShotTimer {
public:
    // The service is taken now, so a later change of the current one does
    // not strand a pending timer.
    explicit OneShotTimer(TimerCallback onTimer, TimerService& service = CurrentTimerService())
        : FService(&service), FOnTimer(std::move(onTimer)) {}
    ~OneShotTimer() { Disarm(); }
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;
    void Arm(std::uint32_t ms);
    void Disarm();
    bool Armed() const { return FId != 0; }
    TimerService& Service() const { return *FService; }

private:
    TimerService* FService;
    TimerCallback FOnTimer;
    std::uint64_t FId = 0;
};
