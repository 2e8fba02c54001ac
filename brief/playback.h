#pragma once
// Stepping and playing through a board's phases: the animated phase change (units glide, marks
// that start or end fade), the Play/Pause auto-advance and brief mode's slower pace. Runs on the
// injected clock and timers, so every timing rule can be driven from a test.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "board/board.h"
#include "core/clock.h"

namespace corvane::brief {

struct Transition {
    std::string from;  // the phase being left
    double t = 0;      // progress, 0..1 (never 1: a finished transition is cleared)
    friend bool operator==(const Transition&, const Transition&) = default;
};

// Milliseconds.
inline constexpr std::int64_t kTransitionMs = 750;
inline constexpr std::int64_t kBriefTransitionMs = 1100;
inline constexpr std::int64_t kPlayIntervalMs = 2600;
inline constexpr std::int64_t kBriefPlayIntervalMs = 5200;
inline constexpr std::int64_t kFirstStepMs = 350;
// The display frame the transition loop redraws at.
inline constexpr std::int64_t kFrameMs = 16;

// What playback reads and changes of the open board.
struct PlaybackHost {
    std::function<board::Board()> board;
    std::function<std::string()> currentPhase;
    std::function<void(const std::string&)> setCurrentPhase;
    std::function<bool()> reducedMotion;
    // The transition or playing changed (redraw the marks, the phase bar).
    std::function<void()> changed;
};

// A phase id, or an index clamped to the phase list.
using PhaseTarget = std::variant<std::string, long long>;

class PhasePlayback {
public:
    PhasePlayback(board::Clock& clock, board::TimerFactory& timers, PlaybackHost host);
    ~PhasePlayback();

    void goTo(const PhaseTarget& target, bool animate = true);
    void step(long long delta, bool animate = true);

    void togglePlay();
    void stopPlaying();
    bool playing() const { return playing_; }

    // Entering starts playing, leaving stops it; the caller clears the selection and picks the
    // select tool.
    void setBriefMode(bool on);
    bool briefMode() const { return brief_; }

    // A board was opened: playing stops, brief mode ends, the transition is cleared.
    void boardOpened();

    const std::optional<Transition>& transition() const { return transition_; }
    // Moves on every phase change; a frame of an older transition sees a different number and ends.
    std::uint64_t generation() const { return generation_; }

private:
    board::Clock& clock_;
    PlaybackHost host_;
    std::unique_ptr<board::Timer> frame_;
    std::unique_ptr<board::Timer> tick_;
    std::unique_ptr<board::Timer> firstStep_;
    std::optional<Transition> transition_;
    std::uint64_t generation_ = 0;
    std::int64_t startedAt_ = 0;
    std::int64_t duration_ = kTransitionMs;
    bool playing_ = false;
    bool brief_ = false;

    void frame(std::uint64_t generation);
    void scheduleTick();
    void onTick();
    void notify() {
        if (host_.changed) host_.changed();
    }
    int currentIndex(const board::Board& b) const;
    bool atLast() const;
};

// "Phase {index} of {last index}".
std::string phaseCaption(int index, int lastIndex);

}  // namespace corvane::brief
