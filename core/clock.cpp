/*
 * Supplies the machine's monotonic clock and a hand-driven replacement for it. FakeTime keeps the
 * pending shots sorted by due time; its timers only add and remove entries there, and advance()
 * fires them. Timers and FakeTime point at each other, so whichever is destroyed first detaches
 * itself from the other.
 */
#include "core/clock.h"

#include <vector>

namespace corvane::board {

std::int64_t SystemClock::monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

class FakeTime::FakeTimer final : public Timer {
public:
    explicit FakeTimer(FakeTime* time) : time_(time) { time_->timers_.push_back(this); }
    ~FakeTimer() override {
        if (!time_) return;
        cancel();
        std::erase(time_->timers_, this);
    }
    void start(std::int64_t delayMs, std::function<void()> fire) override {
        if (!time_) return;
        cancel();
        // A negative delay counts as due now. The sequence number makes each key unique, so
        // emplace cannot lose a shot to another due at the same moment.
        time_->shots_.emplace(std::make_pair(time_->now_ + (delayMs < 0 ? 0 : delayMs), time_->sequence_++),
                              Shot{this, std::move(fire)});
    }
    void cancel() override {
        if (time_) time_->drop(this);
    }
    bool pending() const override {
        if (!time_) return false;
        for (const auto& [due, shot] : time_->shots_) {
            if (shot.timer == this) return true;
        }
        return false;
    }
    FakeTime* time_;
};

FakeTime::FakeTime(std::chrono::system_clock::time_point wallStart) : wall_(wallStart) {}

FakeTime::~FakeTime() {
    // Timers may outlive the fake time in a test; they go quiet instead of touching freed memory.
    for (FakeTimer* t : timers_) t->time_ = nullptr;
}

std::unique_ptr<Timer> FakeTime::createTimer() { return std::make_unique<FakeTimer>(this); }

void FakeTime::drop(FakeTimer* timer) {
    for (auto it = shots_.begin(); it != shots_.end();) {
        if (it->second.timer == timer) {
            it = shots_.erase(it);
        } else {
            ++it;
        }
    }
}

// The clock stops at each due time before firing, so a callback sees its own moment. Shots started
// by callbacks join the same run: advance(100) with a shot at 30 that restarts itself for 50 fires
// at 30 and 80, then ends at 100.
void FakeTime::advance(std::int64_t ms) {
    const std::int64_t end = now_ + (ms < 0 ? 0 : ms);
    while (!shots_.empty() && shots_.begin()->first.first <= end) {
        auto it = shots_.begin();
        now_ = it->first.first;
        // Moved out and erased before the call, because the callback may restart, cancel or
        // destroy its own timer.
        auto fire = std::move(it->second.fire);
        shots_.erase(it);
        if (fire) fire();
    }
    now_ = end;
}

}  // namespace corvane::board
