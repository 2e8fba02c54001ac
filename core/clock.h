#pragma once
// The time sources the interface uses, injected so that timing rules (the grouping of undo steps,
// the autosave delay) can be tested without waiting: a wall clock for timestamps, a monotonic clock
// for measuring intervals, and one-shot timers run by the event loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace corvane::board {

class Clock {
public:
    virtual ~Clock() = default;
    // The wall-clock time, for `modified` stamps.
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Milliseconds on a clock that never goes back, for intervals.
    virtual std::int64_t monotonicMs() = 0;
};

// A one-shot timer. Starting it again replaces the pending shot.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(std::int64_t delayMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool pending() const = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point wallNow() override { return std::chrono::system_clock::now(); }
    std::int64_t monotonicMs() override;
};
Clock& systemClock();

// A clock and timers that move only when told to: for tests.
class FakeTime final : public Clock, public TimerFactory {
public:
    explicit FakeTime(std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
                          std::chrono::milliseconds(1780300800000)});  // 2026-06-01T08:00:00.000Z
    ~FakeTime() override;
    std::chrono::system_clock::time_point wallNow() override { return wall_ + std::chrono::milliseconds(now_); }
    std::int64_t monotonicMs() override { return now_; }
    std::unique_ptr<Timer> createTimer() override;

    // Moves both clocks on, firing the timers that fall due on the way, in order.
    void advance(std::int64_t ms);
    // Fires due timers without moving the clock.
    void runDue() { advance(0); }
    std::size_t pendingTimers() const { return shots_.size(); }

private:
    class FakeTimer;
    friend class FakeTimer;
    struct Shot {
        FakeTimer* timer;
        std::function<void()> fire;
    };
    std::chrono::system_clock::time_point wall_;
    std::int64_t now_ = 0;
    std::uint64_t sequence_ = 0;
    // Keyed by (due time, order of starting), so shots due together fire in the order started.
    std::map<std::pair<std::int64_t, std::uint64_t>, Shot> shots_;
    std::vector<FakeTimer*> timers_;
    void drop(FakeTimer* timer);
};

}  // namespace corvane::board
