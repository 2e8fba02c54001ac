/*
 * Lays out a show of phases as timed entries, then turns their durations into whole video frames,
 * one count per entry in the same order, or into GIF delays.
 */
#include "brief/timeline.h"

#include <cmath>

namespace corvane::brief {

std::vector<TimelineEntry> recordingTimeline(int phaseCount, bool slow) {
    const std::int64_t hold = slow ? kSlowHoldMs : kHoldMs;
    std::vector<TimelineEntry> out;
    if (phaseCount <= 0) return out;
    out.reserve(static_cast<std::size_t>(phaseCount) * (kTweenFrames + 1));
    for (int i = 0; i < phaseCount; ++i) {
        if (i > 0) {
            for (int k = 1; k <= kTweenFrames; ++k) out.push_back({i, TimelineTween{i - 1, k / 10.0}, kTweenFrameMs});
            // The nine transition frames come out of the hold: 3000 - 900 leaves 2100 ms, or 5100
            // when slow.
            out.push_back({i, std::nullopt, hold - kTweenFrames * kTweenFrameMs});
        } else {
            out.push_back({i, std::nullopt, hold});
        }
    }
    return out;
}

std::vector<int> videoFrameCounts(const std::vector<TimelineEntry>& timeline, int fps) {
    std::vector<int> out;
    out.reserve(timeline.size());
    std::int64_t elapsed = 0;
    std::int64_t framesSoFar = 0;
    for (const auto& e : timeline) {
        elapsed += e.delayMs;
        // Whole milliseconds times frames per second stay exact in 64 bits.
        const std::int64_t end = (elapsed * fps + 500) / 1000;
        // At 24 fps, three 100 ms entries end at frames 2, 5 and 7, so they get 2, 3 and 2 frames.
        out.push_back(static_cast<int>(end - framesSoFar));
        framesSoFar = end;
    }
    return out;
}

int gifDelayCentiseconds(std::int64_t ms) {
    const double cs = std::floor(static_cast<double>(ms) / 10.0 + 0.5);
    if (cs < 0) return 0;
    // The field is 16 bits.
    return cs > 65535 ? 65535 : static_cast<int>(cs);
}

}  // namespace corvane::brief
