// The current timer service, the manual clock and the one-shot timer.
#include "base/gdi/TimerService.h"

namespace {

// Keeps the current service, which is not owned and must outlive its installation and each
// OneShotTimer holding it. The manual clock keeps two maps in step: one ordered by deadline and id
// for firing, one from id to deadline for cancelling.
TimerService* installedService = nullptr;

} // namespace

TimerService& CurrentTimerService() {
    if (installedService) {
        return *installedService;
    }
    static ManualTimerService idle;
    return idle;
}

TimerService* SetTimerService(TimerService* service) {
    TimerService* previous = installedService;
    installedService = service;
    return previous;
}

// ---------------------------------------------------------------- manual clock

std::uint64_t ManualTimerService::Arm(std::uint32_t ms, TimerCallback callback) {
    // Incrementing first keeps 0 free as OneShotTimer's mark for nothing pending.
    const std::uint64_t id = ++FNextId;
    const std::uint64_t deadline = FNow + ms;
    FPending.emplace(Key{deadline, id}, std::move(callback));
    FDeadlines.emplace(id, deadline);
    return id;
}

void ManualTimerService::Cancel(std::uint64_t id) {
    const auto it = FDeadlines.find(id);
    if (it == FDeadlines.end()) {
        return;
    }
    FPending.erase(Key{it->second, id});
    FDeadlines.erase(it);
}

void ManualTimerService::fire(std::map<Key, TimerCallback>::iterator it) {
    // Taken out first: the callback may arm, cancel or destroy its owner.
    TimerCallback callback = std::move(it->second);
    // Pass may have moved the clock beyond this deadline: with FNow at 50 and a deadline of 30, it
    // stays 50.
    if (it->first.first > FNow) {
        FNow = it->first.first;
    }
    FDeadlines.erase(it->first.second);
    FPending.erase(it);
    callback();
}

void ManualTimerService::Advance(std::uint64_t ms) {
    const std::uint64_t target = FNow + ms;
    // The front is looked up afresh each round, so a timer armed by a callback also fires here if
    // it falls due by the target.
    while (!FPending.empty() && FPending.begin()->first.first <= target) {
        fire(FPending.begin());
    }
    if (FNow < target) {
        FNow = target;
    }
}

bool ManualTimerService::FireNext() {
    if (FPending.empty()) {
        return false;
    }
    fire(FPending.begin());
    return true;
}

// ---------------------------------------------------------------- one-shot timer

void OneShotTimer::Arm(std::uint32_t ms) {
    Disarm();
    FId = FService->Arm(ms, [this] {
        // Cleared before the callback runs: clearing it afterwards would lose the id of a timer
        // armed there, or write to a freed object.
        FId = 0;
        // A copy: the owner may free this timer from inside the callback.
        TimerCallback callback = FOnTimer;
        callback();
    });
}

void OneShotTimer::Disarm() {
    if (FId != 0) {
        FService->Cancel(FId);
        FId = 0;
    }
}
