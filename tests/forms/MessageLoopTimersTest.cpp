// The timer service on Qt's message loop: callbacks fire in deadline order,
// a cancelled one never does, and an exception reaches the exception display.
#include <QElapsedTimer>
#include <QTest>

#include "base/gdi/TimerService.h"
#include "tests/forms/FormsTestSupport.h"
#include "ui/forms/MessageLoopTimers.h"

namespace {

TEST_F(FormsTest, MessageLoopTimersFireInOrderAndCancelledOnesNever) {
    TimerService& service = CurrentTimerService();
    ASSERT_NE(dynamic_cast<MessageLoopTimerService*>(&service), nullptr);
    std::vector<int> order;
    const std::uint64_t start = service.Now();
    std::uint64_t firstAt = 0;
    service.Arm(40, [&] { order.push_back(2); });
    service.Arm(15, [&] {
        firstAt = service.Now();
        order.push_back(1);
    });
    const std::uint64_t cancelled = service.Arm(5, [&] { order.push_back(99); });
    service.Cancel(cancelled);
    service.Arm(20, [] { throw Exception("timer failed"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(firstAt - start, 15u);
    EXPECT_EQ(presenter.Texts(), (std::vector<std::string>{"timer failed."}));
    EXPECT_EQ(static_cast<MessageLoopTimerService&>(service).PendingCount(), 0u);
}

} // namespace
