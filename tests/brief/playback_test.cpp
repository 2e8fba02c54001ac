/*
 * Drives PhasePlayback on a fake clock, so animated jumps, play and pause, and brief mode are
 * checked at exact milliseconds without real waiting. Each test builds a Rig, whose fields stand
 * in for the application: playback reads and writes the current phase through host callbacks, and
 * the test then looks at both. Brief mode starts playing by itself, so tests that want only a
 * single jump stop the play first.
 */
#include "brief/playback.h"

#include <gtest/gtest.h>

#include "tests/brief/fixture.h"

namespace corvane::brief {
namespace {

using test::boardOf;

// The host callbacks capture this, and playback is given the clock, so a Rig has to stay where it
// was built. Members are built in declaration order, which puts the clock, board and phase in
// place before playback.
struct Rig {
    board::FakeTime time;
    board::Board board;
    std::string phase = "p0";
    bool reduced = false;
    int changes = 0;
    PhasePlayback playback;

    explicit Rig(std::string text = test::threePhases())
        : board(boardOf(text)),
          playback(time, time,
                   PlaybackHost{[this] { return board; }, [this] { return phase; }, [this](const std::string& p) { phase = p; },
                                [this] { return reduced; }, [this] { ++changes; }}) {}
};

TEST(PhaseTransition, RunsForItsDurationThenClears) {
    for (bool brief : {false, true}) {
        Rig r;
        // Entering brief mode starts play, and its timer would step the phase and still be pending
        // at the end of the pass.
        if (brief) {
            r.playback.setBriefMode(true);
            r.playback.stopPlaying();
            r.time.advance(2000);  // the brief entry's own transition (none: already at p0) settles
        }
        r.playback.goTo(PhaseTarget(std::string("p1")));
        ASSERT_EQ(r.phase, "p1");  // the target is current at once; the transition draws the way there
        ASSERT_TRUE(r.playback.transition());
        EXPECT_EQ(r.playback.transition()->from, "p0");
        EXPECT_EQ(r.playback.transition()->t, 0);
        const std::int64_t duration = brief ? kBriefTransitionMs : kTransitionMs;
        r.time.advance(duration / 2);
        ASSERT_TRUE(r.playback.transition());
        // Progress moves frame by frame, so at half time it may be off by one frame's share of the
        // duration.
        EXPECT_NEAR(r.playback.transition()->t, 0.5, kFrameMs * 1.0 / duration + 1e-9);
        // The extra frame lets the tick that falls on or after the end run, even when the duration
        // is not a whole number of frames.
        r.time.advance(duration / 2 + kFrameMs);
        EXPECT_FALSE(r.playback.transition()) << "brief " << brief;
        EXPECT_EQ(r.time.pendingTimers(), 0u);
    }
}

TEST(PhaseTransition, NewerChangeEndsTheOlderOne) {
    Rig r;
    r.playback.goTo(PhaseTarget(std::string("p1")));
    r.time.advance(300);
    // The generation has to grow with a newer change, which tells the two transitions apart
    // although both start at 0.
    const auto g = r.playback.generation();
    r.playback.goTo(PhaseTarget(std::string("p2")));
    EXPECT_GT(r.playback.generation(), g);
    ASSERT_TRUE(r.playback.transition());
    EXPECT_EQ(r.playback.transition()->from, "p1");
    EXPECT_EQ(r.playback.transition()->t, 0);
    // The first transition would have ended at 750 ms; the second runs its own full length.
    r.time.advance(500);
    // This is 800 ms after the first jump, past its 750 ms, but only 500 ms into the second, so
    // progress is about 0.67.
    ASSERT_TRUE(r.playback.transition());
    EXPECT_NEAR(r.playback.transition()->t, 500.0 / kTransitionMs, 0.03);
    r.time.advance(300);
    EXPECT_FALSE(r.playback.transition());
}

TEST(PhaseTransition, InstantCases) {
    struct Case {
        const char* name;
        std::string start;
        bool animate, reduced, brief;
    };
    // Every row has to land on p2 with no transition left to draw. In the last row the starting id
    // is not on the board, so there is no phase to draw from.
    const Case cases[] = {
        {"without animation", "p0", false, false, false},
        {"reduced motion", "p0", true, true, false},
        {"reduced motion in brief", "p0", true, true, true},
        {"from an unknown phase", "gone", true, false, false},
    };
    for (const auto& c : cases) {
        Rig r;
        // The phase is set directly, not through goTo, so the start itself cannot begin a
        // transition.
        r.phase = c.start;
        r.reduced = c.reduced;
        if (c.brief) {
            r.playback.setBriefMode(true);
            r.playback.stopPlaying();
        }
        r.playback.goTo(PhaseTarget(std::string("p2")), c.animate);
        EXPECT_EQ(r.phase, "p2") << c.name;
        EXPECT_FALSE(r.playback.transition()) << c.name;
    }
}

TEST(PhaseTransition, TargetsAreResolvedOrIgnored) {
    Rig r;
    // An unknown id is dropped without a change notice, while an index out of range is clamped.
    r.playback.goTo(PhaseTarget(std::string("nope")));
    EXPECT_EQ(r.phase, "p0");
    EXPECT_EQ(r.changes, 0);
    r.playback.goTo(PhaseTarget(std::string("p0")));  // the current phase, nothing running
    EXPECT_EQ(r.changes, 0);
    r.playback.goTo(PhaseTarget(99LL), false);  // clamped to the last phase
    EXPECT_EQ(r.phase, "p2");
    // From index 2 this asks for -8, which clamps to 0.
    r.playback.step(-10, false);
    EXPECT_EQ(r.phase, "p0");
    // Choosing the phase being entered mid-transition settles it at once.
    r.playback.goTo(PhaseTarget(std::string("p1")));
    r.playback.goTo(PhaseTarget(std::string("p1")));
    EXPECT_FALSE(r.playback.transition());
}

TEST(PlayPause, Schedule) {
    Rig r;
    r.playback.togglePlay();
    EXPECT_TRUE(r.playback.playing());
    r.time.advance(kFirstStepMs - 1);
    EXPECT_EQ(r.phase, "p0");
    r.time.advance(1);
    EXPECT_EQ(r.phase, "p1");  // the first step comes at once outside brief
    // The second step is timed from the start of play, not from the early step, so only the rest
    // of the interval is left to wait.
    r.time.advance(kPlayIntervalMs - kFirstStepMs);
    EXPECT_EQ(r.phase, "p2");
    // The tick after the last phase ends play; it does not wrap round to p0.
    r.time.advance(kPlayIntervalMs);
    EXPECT_FALSE(r.playback.playing());  // stopped at the last phase
    EXPECT_EQ(r.phase, "p2");
    // Playing from the last phase first jumps back to phase 0 without animation.
    r.playback.togglePlay();
    EXPECT_EQ(r.phase, "p0");
    EXPECT_FALSE(r.playback.transition());
    r.time.advance(kFirstStepMs);
    EXPECT_EQ(r.phase, "p1");
    r.playback.togglePlay();
    EXPECT_FALSE(r.playback.playing());
    // One phase is still ahead, so a timer that survived the pause would show up as p2.
    r.time.advance(10 * kPlayIntervalMs);
    EXPECT_EQ(r.phase, "p1");
}

TEST(PlayPause, BriefModePlaysSlowerWithoutTheEarlyStep) {
    Rig r;
    r.playback.setBriefMode(true);
    EXPECT_TRUE(r.playback.playing());
    r.time.advance(kBriefPlayIntervalMs - 1);
    EXPECT_EQ(r.phase, "p0");
    r.time.advance(1);
    EXPECT_EQ(r.phase, "p1");
    r.playback.setBriefMode(false);
    EXPECT_FALSE(r.playback.playing());
    // p2 is still ahead here, so staying on p1 proves that leaving brief mode ended the play
    // timer.
    r.time.advance(3 * kBriefPlayIntervalMs);
    EXPECT_EQ(r.phase, "p1");
}

TEST(PlayPause, OnePhaseStopsAtTheFirstTick) {
    // With one phase the first is also the last. Play still reports itself as running until a tick
    // finds nowhere to go.
    Rig r(R"({"v":1,"phases":[{"id":"p0"}],"darvs":[],"items":[]})");
    r.playback.togglePlay();
    EXPECT_TRUE(r.playback.playing());
    r.time.advance(kPlayIntervalMs);
    EXPECT_FALSE(r.playback.playing());
    EXPECT_EQ(r.phase, "p0");
}

TEST(PlayPause, OpeningABoardStopsEverything) {
    Rig r;
    r.playback.setBriefMode(true);
    // The board is opened with brief mode on and a jump just made, and no timer of either may
    // outlive it.
    r.playback.goTo(PhaseTarget(std::string("p2")));
    r.playback.boardOpened();
    EXPECT_FALSE(r.playback.playing());
    EXPECT_FALSE(r.playback.briefMode());
    EXPECT_FALSE(r.playback.transition());
    EXPECT_EQ(r.time.pendingTimers(), 0u);
}

// The first number is printed as given, so callers pass a position counted from 1, not an index.
TEST(PhaseCaption, Text) { EXPECT_EQ(phaseCaption(1, 3), "Phase 1 of 3"); }

}  // namespace
}  // namespace corvane::brief
