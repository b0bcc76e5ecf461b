// The timer service of the lower floors on Qt's message loop: each armed
// callback is a single-shot QTimer on the thread that runs the loop.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/gdi/TimerService.h"

class QTimer;

class MessageLoopTimerService : public TimerService {
public:
    MessageLoopTimerService();
    ~MessageLoopTimerService() override;
    MessageLoopTimerService(const MessageLoopTimerService&) = delete;
    MessageLoopTimerService& operator=(const MessageLoopTimerService&) = delete;
    std::uint64_t Arm(std::uint32_t ms, TimerCallback callback) override;
    void Cancel(std::uint64_t id) override;
    // The system's monotonic millisecond clock.
    std::uint64_t Now() override;
    std::size_t PendingCount() const { return FTimers.size(); }

private:
    struct Pending {
        QTimer* Timer;
        TimerCallback Callback;
    };
    void fire(std::uint64_t id);
    std::uint64_t FNextId = 0;
    std::unordered_map<std::uint64_t, Pending> FTimers;
};

// Installs the service as the current one once the application object has
// its Qt application; the removal runs before Qt shuts down.
void InstallMessageLoopTimers();
void RemoveMessageLoopTimers();
