/*
 * Backs each timer with a single-shot QTimer and one stored callback, dropped on firing or
 * cancelling; starting again replaces both callback and delay.
 */
#include "board/qt_timers.h"

#include <QTimer>

namespace corvane::board {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Emptied before the call, so a callback that restarts this timer does not have its
            // successor wiped.
            auto fire = std::move(fire_);
            fire_ = nullptr;
            if (fire) fire();
        });
    }
    void start(std::int64_t delayMs, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start(static_cast<int>(delayMs < 0 ? 0 : delayMs));
    }
    void cancel() override {
        timer_.stop();
        fire_ = nullptr;
    }
    bool pending() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerFactory::createTimer() { return std::make_unique<QtTimer>(); }

}  // namespace corvane::board
