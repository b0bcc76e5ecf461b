// The manual timer clock (deadline order, ties, cancelling, time passing
// without firing) and the one-shot timer's re-arming and self-destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gdi/TimerService.h"

namespace {

// Drives timers on a clock that moves when told to, so order and times can be checked exactly and
// without waiting. Callbacks are armed with a delay from the clock's present time and run inside
// Advance or FireNext, on the caller's stack. One-shot timers sit on top of such a service, either
// one passed in or the currently installed one.
TEST(ManualTimerService, FiresByDeadlineThenArmingOrderAndSeesTheDeadline) {
    ManualTimerService clock(1000);
    std::vector<std::string> log;
    auto note = [&](const char* name) {
        // The name is copied but the clock is read when the callback runs, so the log shows the
        // time each callback saw.
        return [&log, &clock, name] { log.push_back(name + std::to_string(clock.Now())); };
    };
    clock.Arm(30, note("c"));
    clock.Arm(10, note("a"));
    const std::uint64_t cancelled = clock.Arm(20, note("x"));
    clock.Arm(10, note("b"));
    clock.Cancel(cancelled);
    clock.Cancel(cancelled); // twice is harmless
    clock.Cancel(9999);
    // Moves from 1000 to 1025. Both timers due at 1010 run in arming order and see 1010, not 1025;
    // the one due at 1030 stays.
    clock.Advance(25);
    EXPECT_EQ(log, (std::vector<std::string>{"a1010", "b1010"}));
    EXPECT_EQ(clock.Now(), 1025u);
    ASSERT_EQ(clock.PendingCount(), 1u);
    EXPECT_EQ(clock.NextDeadline(), 1030u);
    EXPECT_TRUE(clock.FireNext());
    EXPECT_EQ(log.back(), "c1030");
    EXPECT_FALSE(clock.FireNext());
}

TEST(ManualTimerService, PassMovesTheClockWithoutFiringAndFireNextNeverGoesBack) {
    ManualTimerService clock;
    int fired = 0;
    clock.Arm(5, [&] { ++fired; });
    clock.Pass(50);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(clock.FireNext());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.Now(), 50u); // a late timer fires late, the clock stays
}

TEST(ManualTimerService, CallbacksMayArmAgainWithinOneAdvance) {
    ManualTimerService clock;
    std::vector<std::uint64_t> times;
    // A named std::function, so that the lambda can refer to itself when it arms again.
    std::function<void()> tick = [&] {
        times.push_back(clock.Now());
        if (times.size() < 4) {
            clock.Arm(7, tick);
        }
    };
    clock.Arm(7, tick);
    // Each new deadline counts from the one just fired: 7, 14, 21, 28. The fourth call does not
    // arm again, and the clock still goes on to 100.
    clock.Advance(100);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{7, 14, 21, 28}));
    EXPECT_EQ(clock.Now(), 100u);
}

TEST(OneShotTimer, ArmingReplacesTheDestructorCancelsAndTheOwnerMayDieInside) {
    ManualTimerService clock;
    int fired = 0;
    {
        OneShotTimer timer([&] { ++fired; }, clock);
        timer.Arm(10);
        timer.Arm(40); // replaces the first
        EXPECT_EQ(clock.PendingCount(), 1u);
        clock.Advance(20);
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(timer.Armed());
        clock.Advance(20);
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(timer.Armed());
        // Left armed on purpose: the destructor at the end of this block has to cancel it.
        timer.Arm(5);
    }
    EXPECT_EQ(clock.PendingCount(), 0u);

    std::unique_ptr<OneShotTimer> owned;
    owned = std::make_unique<OneShotTimer>(
        [&] {
            owned.reset(); // frees the timer whose callback runs
            // Still uses the lambda's captures after the timer is gone, so the callback must
            // outlive its timer until it returns.
            ++fired;
        },
        clock);
    owned->Arm(1);
    clock.Advance(1);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(owned, nullptr);
}

TEST(TimerServiceRegistry, ScopedInstallationAndTheIdleDefault) {
    TimerService& idle = CurrentTimerService();
    {
        ManualTimerService clock;
        // Declared after the clock and so destroyed first, which puts the former service back
        // while the clock still exists.
        ScopedTimerService scope(clock);
        EXPECT_EQ(&CurrentTimerService(), &clock);
        OneShotTimer timer([] {});
        EXPECT_EQ(&timer.Service(), &clock);
    }
    EXPECT_EQ(&CurrentTimerService(), &idle);
}

} // namespace
