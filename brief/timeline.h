#pragma once
// The recorded show (animated GIF and video alike): which phase each frame draws, the transition
// it is caught in, and how long it stays; plus the video's frame clock.

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::brief {

struct TimelineTween {
    int from = 0;  // index of the phase being left
    double t = 0;
    friend bool operator==(const TimelineTween&, const TimelineTween&) = default;
};

struct TimelineEntry {
    int index = 0;  // the phase drawn
    std::optional<TimelineTween> tween;
    std::int64_t delayMs = 0;
    friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

inline constexpr std::int64_t kHoldMs = 3000;
inline constexpr std::int64_t kSlowHoldMs = 6000;
inline constexpr int kTweenFrames = 9;
inline constexpr std::int64_t kTweenFrameMs = 100;

// Every phase lasts the hold in total: nine 100 ms transition frames from the phase before
// (none for the first), then the phase itself for the rest.
std::vector<TimelineEntry> recordingTimeline(int phaseCount, bool slow);

// Video frames per second.
inline constexpr int kVideoFps = 20;

// The video's frame clock: how many frames each entry gets so that the file's length is the
// timeline's to the frame, without rounding drift over a long show. Entry i gets the frames
// between the rounded start and end of its time span.
std::vector<int> videoFrameCounts(const std::vector<TimelineEntry>& timeline, int fps = kVideoFps);

// GIF delays are hundredths of a second: round(ms / 10), as the show's own rounding.
int gifDelayCentiseconds(std::int64_t ms);

}  // namespace corvane::brief
