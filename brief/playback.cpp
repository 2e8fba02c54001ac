/*
 * Changes the current phase of a board, at once or over a timed transition, and advances it by
 * timer while playing. Stepping, the play tick and the restart from the first phase all end in
 * goTo, the one place that sets the host's phase. An animated change starts a frame loop that
 * measures progress on the clock and rearms itself until the time is up. The generation number
 * ends frame callbacks left over from an older transition.
 */
#include "brief/playback.h"

#include <algorithm>

namespace corvane::brief {

using board::Board;
using board::BoardView;
using board::PhaseView;

PhasePlayback::PhasePlayback(board::Clock& clock, board::TimerFactory& timers, PlaybackHost host)
    : clock_(clock),
      host_(std::move(host)),
      frame_(timers.createTimer()),
      tick_(timers.createTimer()),
      firstStep_(timers.createTimer()) {}

PhasePlayback::~PhasePlayback() = default;

int PhasePlayback::currentIndex(const Board& b) const {
    return board::phaseIndex(b, host_.currentPhase ? host_.currentPhase() : std::string());
}

bool PhasePlayback::atLast() const {
    const Board b = host_.board();
    const auto n = static_cast<int>(BoardView(b).phases().size());
    return currentIndex(b) >= n - 1;
}

void PhasePlayback::goTo(const PhaseTarget& target, bool animate) {
    const Board b = host_.board();
    const auto& phases = BoardView(b).phases();
    std::string id;
    if (const auto* s = std::get_if<std::string>(&target)) {
        if (!board::findPhase(b, *s)) return;
        id = *s;
    } else {
        if (phases.empty()) return;
        // With four phases, index 9 becomes 3 and -1 becomes 0, so a step past either end lands on
        // the current phase and changes nothing.
        const long long i = std::clamp<long long>(std::get<long long>(target), 0, static_cast<long long>(phases.size()) - 1);
        id = std::string(PhaseView(phases[static_cast<std::size_t>(i)]).id());
    }
    const std::string current = host_.currentPhase();
    // While a transition runs, going to the current phase carries on and cuts the transition short
    // below.
    if (id == current && !transition_) return;

    ++generation_;
    frame_->cancel();
    const bool known = board::findPhase(b, current) != nullptr;
    const bool reduced = host_.reducedMotion && host_.reducedMotion();
    if (!animate || reduced || id == current || !known) {
        transition_.reset();
        host_.setCurrentPhase(id);
        notify();
        return;
    }
    duration_ = brief_ ? kBriefTransitionMs : kTransitionMs;
    startedAt_ = clock_.monotonicMs();
    transition_ = Transition{current, 0};
    // The host is already on the new phase while the transition runs; only the transition still
    // holds the phase being left.
    host_.setCurrentPhase(id);
    notify();
    const std::uint64_t g = generation_;
    frame_->start(kFrameMs, [this, g] { frame(g); });
}

void PhasePlayback::frame(std::uint64_t generation) {
    if (generation != generation_ || !transition_) return;
    const double t = static_cast<double>(clock_.monotonicMs() - startedAt_) / static_cast<double>(duration_);
    if (t >= 1) {
        transition_.reset();
    } else {
        transition_->t = std::max(0.0, t);
        frame_->start(kFrameMs, [this, generation] { frame(generation); });
    }
    notify();
}

void PhasePlayback::step(long long delta, bool animate) {
    const Board b = host_.board();
    goTo(PhaseTarget(static_cast<long long>(currentIndex(b)) + delta), animate);
}

void PhasePlayback::togglePlay() {
    tick_->cancel();
    firstStep_->cancel();
    playing_ = !playing_;
    if (!playing_) {
        notify();
        return;
    }
    if (atLast()) goTo(PhaseTarget(0LL), false);
    notify();
    scheduleTick();
    // The first step comes after 350 ms and the next 2600 ms after Play, not after that step.
    // Brief mode waits its full 5200 ms before the first move.
    if (!brief_)
        firstStep_->start(kFirstStepMs, [this] {
            if (playing_ && !atLast()) step(1);
        });
}

void PhasePlayback::scheduleTick() {
    tick_->start(brief_ ? kBriefPlayIntervalMs : kPlayIntervalMs, [this] { onTick(); });
}

void PhasePlayback::onTick() {
    if (!playing_) return;
    // Playing ends one interval after the last phase is reached, so that phase is held as long as
    // the others.
    if (atLast()) {
        stopPlaying();
        return;
    }
    step(1);
    scheduleTick();
}

void PhasePlayback::stopPlaying() {
    tick_->cancel();
    firstStep_->cancel();
    if (!playing_) return;
    playing_ = false;
    notify();
}

void PhasePlayback::setBriefMode(bool on) {
    if (on == brief_) return;
    brief_ = on;
    if (on) {
        // Stopping first makes the toggle below always start, even when the board was already
        // playing.
        stopPlaying();
        togglePlay();
    } else {
        stopPlaying();
    }
    notify();
}

void PhasePlayback::boardOpened() {
    ++generation_;
    frame_->cancel();
    transition_.reset();
    stopPlaying();
    brief_ = false;
    notify();
}

std::string phaseCaption(int index, int lastIndex) {
    return "Phase " + std::to_string(index) + " of " + std::to_string(lastIndex);
}

}  // namespace corvane::brief
