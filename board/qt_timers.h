#pragma once
// Timers of the Qt event loop behind the program's TimerFactory.

#include "core/clock.h"

namespace corvane::board {

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> createTimer() override;
};

}  // namespace corvane::board
