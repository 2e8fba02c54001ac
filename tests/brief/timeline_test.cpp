/*
 * Checks the arithmetic behind a recording: how phases become timed entries, how those become
 * whole video frames, and how delays become GIF units.
 */
#include "brief/timeline.h"

#include <gtest/gtest.h>

#include <numeric>

namespace corvane::brief {
namespace {

std::int64_t total(const std::vector<TimelineEntry>& t) {
    // The typed zero makes the sum 64-bit; a plain 0 would make accumulate add in int.
    return std::accumulate(t.begin(), t.end(), std::int64_t{0},
                           [](std::int64_t s, const TimelineEntry& e) { return s + e.delayMs; });
}

TEST(RecordingTimeline, ThreePhases) {
    const auto t = recordingTimeline(3, false);
    ASSERT_EQ(t.size(), 21u);
    // 3000 for the first still, then twice 9 x 100 + 2100.
    EXPECT_EQ(total(t), 9000);
    EXPECT_EQ(t[0], (TimelineEntry{0, std::nullopt, 3000}));
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(t[k].index, 1);
        ASSERT_TRUE(t[k].tween);
        EXPECT_EQ(t[k].tween->from, 0);
        // Progress runs from 0.1 to 0.9; the ends are left to the stills on either side.
        EXPECT_DOUBLE_EQ(t[k].tween->t, k / 10.0);
        EXPECT_EQ(t[k].delayMs, 100);
    }
    EXPECT_EQ(t[10], (TimelineEntry{1, std::nullopt, 2100}));
    EXPECT_EQ(t[20], (TimelineEntry{2, std::nullopt, 2100}));
}

TEST(RecordingTimeline, SlowAndEdges) {
    const auto slow = recordingTimeline(4, true);
    EXPECT_EQ(slow.size(), 31u);
    EXPECT_EQ(total(slow), 24000);
    // A slow phase takes 6000 ms, of which the nine in-between frames use 900.
    EXPECT_EQ(slow[10].delayMs, 5100);
    EXPECT_TRUE(recordingTimeline(0, false).empty());
    EXPECT_EQ(recordingTimeline(1, false).size(), 1u);
}

TEST(VideoFrameClock, FramesAddUpToTheShow) {
    const auto t = recordingTimeline(4, false);
    const auto counts = videoFrameCounts(t);
    ASSERT_EQ(counts.size(), t.size());
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 12 * kVideoFps);
    EXPECT_EQ(counts[0], 60);
    EXPECT_EQ(counts[1], 2);  // 100 ms at 20 fps
    EXPECT_EQ(counts[10], 42);
    // Spans that are not whole frames carry their remainder on instead of drifting.
    const std::vector<TimelineEntry> odd(10, TimelineEntry{0, std::nullopt, 33});
    const auto c = videoFrameCounts(odd, 20);
    // Each 33 ms entry is 0.66 of a frame. Rounding each alone would give 10 frames, and cutting
    // each off would give none.
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0), 7);  // 330 ms = 6.6 frames
}

TEST(GifDelay, RoundsToHundredths) {
    EXPECT_EQ(gifDelayCentiseconds(100), 10);
    EXPECT_EQ(gifDelayCentiseconds(2100), 210);
    // 1.5 hundredths round up, and the last value is held at the largest 16-bit number.
    EXPECT_EQ(gifDelayCentiseconds(15), 2);
    EXPECT_EQ(gifDelayCentiseconds(1000000000), 65535);
}

}  // namespace
}  // namespace corvane::brief
