// The camera: fit, limits, anchored zoom, flights cancelled by later operations, and the rule
// that nothing happens before the projection exists.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "map/view/camera.h"

namespace corvane::map {
namespace {

// Drives CameraController with a fake clock and a hand-run frame queue, and checks the view,
// limits and projection it is left with. The controller needs both a base map and a view size
// before an operation has an effect, and either may come first. A flight moves when its queued
// callback runs, so a test advances FakeTime first and then calls run(), which lets the callback
// see the new time. No state is shared between the tests.
class ManualFrames final : public FrameScheduler {
public:
    void requestFrame(std::function<void()> f) override { pending.push_back(std::move(f)); }
    void run() {
        // The queue is emptied before the callbacks run, because a flight asks for its next frame
        // from inside one. That request then waits for the next run() instead of growing the
        // vector being looped over.
        auto now = std::move(pending);
        pending.clear();
        for (auto& f : now) f();
    }
    std::vector<std::function<void()>> pending;
};

// Bounds are west, south, east, north in degrees. At 0.1 by 0.07 the area has about the 10:7 shape
// of the 1000 x 700 view.
BaseMap squareMap(geo::Bounds bounds = {0, 0, 0.1, 0.07}, double maxZoom = 19) {
    BaseMap m;
    m.name = "Test";
    m.bounds = bounds;
    m.maxZoom = maxZoom;
    return m;
}

TEST(Camera, DoesNothingBeforeItHasAMapAndASize) {
    board::FakeTime time;
    CameraController c(time);
    int moves = 0;
    c.moved = [&] { ++moves; };
    c.panBy(10, 10);
    c.zoomBy(2);
    c.fit();
    c.flyTo({1, 1});
    EXPECT_FALSE(c.projection());
    EXPECT_EQ(moves, 0);
    c.setBaseMap(squareMap());
    EXPECT_FALSE(c.projection());  // still no size
    c.panBy(10, 10);
    EXPECT_EQ(moves, 0);
    c.setViewSize(800, 600);
    ASSERT_TRUE(c.projection());
    EXPECT_TRUE(c.fitted());
}

TEST(Camera, FitIsFiniteOnATinyViewAndForBoundsOfNoSize) {
    const struct {
        geo::Bounds bounds;
        double w, h;
    } cases[] = {
        {{0, 0, 0.1, 0.07}, 1, 1},
        {{0, 0, 0.1, 0.07}, 0, 0},
        {{5, 5, 5, 5}, 800, 600},  // one mark
        {{-180, -85, 180, 85}, 1, 1},
    };
    for (const auto& t : cases) {
        const geo::View v = fitView(t.bounds, t.w, t.h);
        EXPECT_TRUE(std::isfinite(v.zoom)) << t.w;
        EXPECT_TRUE(std::isfinite(v.centre[0]) && std::isfinite(v.centre[1]));
        const CameraLimits l = cameraLimits(t.bounds, std::nullopt, 19, t.w, t.h);
        EXPECT_TRUE(std::isfinite(l.minZoom));
        EXPECT_LE(l.minZoom, l.maxZoom);
    }
}

TEST(Camera, ZoomingOutStopsAtTheFitZoomLessLog2Of1_6) {
    board::FakeTime time;
    CameraController c(time);
    c.setBaseMap(squareMap());
    c.setViewSize(1000, 700);
    const double fit = c.view().zoom;
    // The floor is measured from the fit of the home area itself; the margin only widens where
    // the centre may go.
    const double floor = fit - std::log2(1.6);
    // Each 0.5 is one zoom level out, and the floor lies 0.678 levels below the fit, so the first
    // step already reaches it and the others must leave it there.
    for (int i = 0; i < 20; ++i) c.zoomBy(0.5);
    EXPECT_NEAR(c.view().zoom, floor, 1e-9);
    EXPECT_LT(c.view().zoom, fit);
    for (int i = 0; i < 40; ++i) c.zoomBy(2);
    EXPECT_DOUBLE_EQ(c.view().zoom, 19);
}

TEST(Camera, AnchoredZoomKeepsTheGroundUnderThePointer) {
    board::FakeTime time;
    CameraController c(time);
    c.setBaseMap(squareMap());
    c.setViewSize(1000, 700);
    const geo::Point at{700, 200};
    const geo::Position under = c.projection()->unproject(at);
    // The anchor is 200 px right of the centre and 150 px above it. A zoom about the centre would
    // carry its ground to (800, 125) instead of leaving it at (700, 200).
    c.zoomBy(1.5, at);
    const geo::Point after = c.projection()->project(under);
    EXPECT_NEAR(after[0], at[0], 1e-6);
    EXPECT_NEAR(after[1], at[1], 1e-6);
    EXPECT_NEAR(c.view().zoom - fitView({0, 0, 0.1, 0.07}, 1000, 700).zoom, std::log2(1.5), 1e-9);
}

TEST(Camera, PanMovesTheGroundWithThePointerAndStaysInsideTheLimits) {
    board::FakeTime time;
    CameraController c(time);
    c.setBaseMap(squareMap());
    c.setViewSize(1000, 700);
    const geo::Position before = c.projection()->unproject({100, 100});
    c.panBy(30, -20);
    const geo::Point moved = c.projection()->project(before);
    EXPECT_NEAR(moved[0], 130, 1e-6);
    EXPECT_NEAR(moved[1], 80, 1e-6);
    EXPECT_FALSE(c.fitted());
    // Dragging the ground left and down moves the centre east and north, so the clamp shows at
    // bounds[2] and bounds[3].
    c.panBy(-1e7, 1e7);
    const auto l = c.limits();
    EXPECT_DOUBLE_EQ(c.view().centre[0], l.bounds[2]);
    EXPECT_DOUBLE_EQ(c.view().centre[1], l.bounds[3]);
}

TEST(Camera, AFittedViewFitsAgainOnResizeAndAnyOtherMoveEndsThat) {
    board::FakeTime time;
    CameraController c(time);
    c.setBaseMap(squareMap());
    c.setViewSize(1000, 700);
    c.resized(500, 350);
    EXPECT_NEAR(c.view().zoom, fitView({0, 0, 0.1, 0.07}, 500, 350).zoom, 1e-9);
    c.jumpTo({{0.05, 0.03}, 14});
    EXPECT_FALSE(c.fitted());
    // The jump ended the fit, so this size change keeps zoom 14, where the earlier one worked the
    // zoom out again.
    c.resized(1000, 700);
    EXPECT_DOUBLE_EQ(c.view().zoom, 14);
    c.fit();
    EXPECT_TRUE(c.fitted());
}

TEST(Camera, ASavedViewIsUsedAndClamped) {
    board::FakeTime time;
    CameraController c(time);
    c.setViewSize(1000, 700);
    // The size comes before the map here, and the saved view takes the place of the first fit.
    // Zoom 40 is cut to the map's 19, and longitude 50 is brought back to the limits.
    c.setBaseMap(squareMap(), geo::View{{50, 50}, 40});
    EXPECT_FALSE(c.fitted());
    EXPECT_DOUBLE_EQ(c.view().zoom, 19);
    EXPECT_LE(c.view().centre[0], c.limits().bounds[2]);
}

TEST(Camera, FlightEasesToItsTargetAndALaterOperationStopsIt) {
    board::FakeTime time;
    ManualFrames frames;
    CameraController c(time, &frames);
    c.setBaseMap(squareMap());
    c.setViewSize(1000, 700);
    const geo::View start = c.view();
    c.flyTo({0.08, 0.05}, 17);
    time.advance(110);
    frames.run();
    // A fifth of the time is 4 x (1/5)^3 = 4/125 of the way.
    EXPECT_NEAR(c.view().zoom, start.zoom + (17 - start.zoom) * 4 / 125, 1e-9);
    time.advance(kFlightMs);
    frames.run();
    EXPECT_DOUBLE_EQ(c.view().zoom, 17);
    EXPECT_FALSE(c.flying());

    c.flyTo({0.02, 0.02}, 15);
    time.advance(100);
    frames.run();
    c.panBy(5, 0);  // the user takes over
    const geo::View taken = c.view();
    time.advance(kFlightMs);
    // The frame queued before the pan still runs. It must neither move the view nor ask for
    // another, or the flight would pull the map away from the user.
    frames.run();
    EXPECT_EQ(c.view().zoom, taken.zoom);
    EXPECT_EQ(c.view().centre, taken.centre);
    EXPECT_TRUE(frames.pending.empty());
}

TEST(Camera, FlightsJumpUnderReducedMotionOrWithoutFrames) {
    board::FakeTime time;
    CameraController noFrames(time);
    noFrames.setBaseMap(squareMap());
    noFrames.setViewSize(800, 600);
    noFrames.flyTo({0.05, 0.05}, 16);
    EXPECT_DOUBLE_EQ(noFrames.view().zoom, 16);

    ManualFrames frames;
    CameraController reduced(time, &frames);
    reduced.setReducedMotion(true);
    reduced.setBaseMap(squareMap());
    reduced.setViewSize(800, 600);
    reduced.flyTo({0.05, 0.05}, 16);
    EXPECT_DOUBLE_EQ(reduced.view().zoom, 16);
    EXPECT_TRUE(frames.pending.empty());
}

TEST(Camera, FlightEase) {
    EXPECT_DOUBLE_EQ(flightEase(0), 0);
    EXPECT_DOUBLE_EQ(flightEase(0.25), 4 * 0.25 * 0.25 * 0.25);
    EXPECT_DOUBLE_EQ(flightEase(0.5), 0.5);
    // The second half mirrors the first: 1 - (2 - 2t)^3 / 2 gives 0.9375 at 0.75, which together
    // with the 0.0625 at 0.25 makes 1.
    EXPECT_DOUBLE_EQ(flightEase(0.75), 1 - 0.5 * 0.5 * 0.5 / 2);
    EXPECT_DOUBLE_EQ(flightEase(1), 1);
}

}  // namespace
}  // namespace corvane::map
