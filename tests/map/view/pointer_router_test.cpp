// The pointer router driven by synthetic sequences: the gestures of mouse, pen and touch, palm
// rejection, double taps, and the reading of wheel and trackpad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/view/pointer_router.h"

namespace corvane::map {
namespace {

// Writes what the router asked for as short lines.
class Recorder final : public PointerHandler {
public:
    // The answer down() gives: true hands the gesture to the tool, false leaves it to the router
    // to pan. Tests change it between presses on one router.
    bool capture = false;
    // Setting this to false in the middle of a gesture stands for the map losing its projection.
    bool projection = true;
    std::vector<std::string> calls;
    // Kept apart from calls, so the expected lists hold no entries for panning starting or
    // stopping.
    bool panningNow = false;

    bool hasProjection() const override { return projection; }
    // The press is written down before the answer is given, so "down" appears for presses that end
    // up panning too.
    bool down(const PointerEvent& e) override {
        calls.push_back("down " + std::to_string(e.id));
        return capture;
    }
    void drag(const PointerEvent& e) override {
        calls.push_back("drag " + std::to_string(int(e.point[0])) + "," + std::to_string(int(e.point[1])));
    }
    void up(const PointerEvent& e) override { calls.push_back("up " + std::to_string(e.id)); }
    void cancel() override { calls.push_back("cancel"); }
    void hover(const PointerEvent&) override { calls.push_back("hover"); }
    void doubleClick(const PointerEvent&) override { calls.push_back("double"); }
    void leave() override { calls.push_back("leave"); }
    void panBy(double dx, double dy) override {
        // Pan distances are differences and may fall just short of a whole number. Rounding keeps
        // 4.9999 from being written as 4, which the plain cast in drag() would do.
        calls.push_back("pan " + std::to_string(int(std::lround(dx))) + "," + std::to_string(int(std::lround(dy))));
    }
    // The anchor is not written down, so the pinch test checks the factor and its place in the
    // order, not the point zoomed about.
    void zoomBy(double f, const geo::Point&) override {
        char b[32];
        std::snprintf(b, sizeof b, "zoom %.3f", f);
        calls.push_back(b);
    }
    void panningChanged(bool p) override { panningNow = p; }
};

// The button flags keep their defaults, which the router takes as a held main button. The time
// matters for double taps, and elsewhere it can stay 0.
PointerEvent ev(int id, PointerType type, double x, double y, std::int64_t t = 0) {
    PointerEvent e;
    e.id = id;
    e.type = type;
    e.point = {x, y};
    e.timeMs = t;
    return e;
}
const auto Mouse = PointerType::Mouse;
const auto Touch = PointerType::Touch;
const auto Pen = PointerType::Pen;

using Calls = std::vector<std::string>;

TEST(PointerRouter, AMouseDragPansUnlessTheToolCapturesIt) {
    Recorder r;
    PointerRouter router(r);
    router.pressed(ev(0, Mouse, 10, 10));
    EXPECT_EQ(router.state(), PointerRouter::State::Pan);
    EXPECT_TRUE(r.panningNow);
    router.moved(ev(0, Mouse, 15, 12));
    // A pan ends without an "up", since the tool never owned it. The release is where the last
    // move ended, so it adds no distance either.
    router.released(ev(0, Mouse, 15, 12));
    EXPECT_EQ(r.calls, (Calls{"down 0", "pan 5,2"}));
    EXPECT_FALSE(r.panningNow);
    EXPECT_EQ(router.state(), PointerRouter::State::Idle);

    r.calls.clear();
    // The router is back in Idle, so the same instance can start a new gesture, this time with the
    // tool taking it.
    r.capture = true;
    router.pressed(ev(0, Mouse, 10, 10));
    EXPECT_EQ(router.state(), PointerRouter::State::Tool);
    router.moved(ev(0, Mouse, 20, 10));
    router.released(ev(0, Mouse, 20, 10));
    EXPECT_EQ(r.calls, (Calls{"down 0", "drag 20,10", "up 0"}));
}

TEST(PointerRouter, OtherMouseButtonsAndButtonlessMovesAreHandled) {
    Recorder r;
    PointerRouter router(r);
    PointerEvent right = ev(0, Mouse, 10, 10);
    right.mainButton = false;
    // A press of another button is dropped before the handler hears of it, so there is no "down"
    // and no gesture to end later.
    router.pressed(right);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(router.state(), PointerRouter::State::Idle);

    r.capture = true;
    router.pressed(ev(0, Mouse, 10, 10));
    PointerEvent noButtons = ev(0, Mouse, 12, 10);
    noButtons.buttons = false;  // the release happened outside the window
    router.moved(noButtons);
    EXPECT_EQ(router.state(), PointerRouter::State::Idle);
    // The tool gets an ordinary "up" even though no release was delivered. Without it the tool
    // would go on drawing when the mouse returned with no button held.
    EXPECT_EQ(r.calls.back(), "up 0");
}

TEST(PointerRouter, CoalescedSamplesEachReachTheTool) {
    Recorder r;
    r.capture = true;
    PointerRouter router(r);
    router.pressed(ev(7, Pen, 0, 0));
    PointerEvent move = ev(7, Pen, 30, 0);
    // The last sample equals the event's own point. Three drags are expected, not four, so the
    // router must not send that point a second time.
    move.coalesced = {{10, 0}, {20, 0}, {30, 0}};
    router.moved(move);
    EXPECT_EQ(r.calls, (Calls{"down 7", "drag 10,0", "drag 20,0", "drag 30,0"}));
}

TEST(PointerRouter, AReleaseWithoutProjectionOrACancelCancelsTheTool) {
    Recorder r;
    r.capture = true;
    PointerRouter router(r);
    router.pressed(ev(0, Mouse, 0, 0));
    r.projection = false;
    // The tool is already holding the gesture when the projection goes, so it has to hear of the
    // end. It is told to cancel, because "up" would ask it to finish at a point that can no longer
    // be placed on the map.
    router.released(ev(0, Mouse, 0, 0));
    EXPECT_EQ(r.calls.back(), "cancel");
    r.projection = true;
    router.pressed(ev(3, Touch, 0, 0));
    // The second argument marks the release as a cancel, which gives the same result although a
    // projection exists.
    router.released(ev(3, Touch, 0, 0), true);
    EXPECT_EQ(r.calls.back(), "cancel");
}

TEST(PointerRouter, APinchZoomsAndLiftingOneFingerContinuesAsAPan) {
    Recorder r;
    PointerRouter router(r);
    router.pressed(ev(1, Touch, 100, 100));
    router.pressed(ev(2, Touch, 200, 100));
    EXPECT_EQ(router.state(), PointerRouter::State::Pinch);
    r.calls.clear();
    router.moved(ev(2, Touch, 300, 100));  // distance 100 -> 200, midpoint 150 -> 200
    // The pan by the midpoint's 50 px comes before the zoom by 200 / 100.
    EXPECT_EQ(r.calls, (Calls{"pan 50,0", "zoom 2.000"}));
    router.released(ev(2, Touch, 300, 100));
    EXPECT_EQ(router.state(), PointerRouter::State::Pan);
    r.calls.clear();
    // The pan goes on from finger 1's own last place, (100, 100), and gives 10,5. Measured from
    // the pinch's midpoint at 200, it would make the map jump.
    router.moved(ev(1, Touch, 110, 105));
    EXPECT_EQ(r.calls, (Calls{"pan 10,5"}));
}

TEST(PointerRouter, ASecondFingerCancelsAToolGestureAndAThirdDoesNothing) {
    Recorder r;
    r.capture = true;
    PointerRouter router(r);
    router.pressed(ev(1, Touch, 100, 100));
    router.pressed(ev(2, Touch, 200, 100));
    // The second finger brings no "down 2". The tool hears "cancel", because its stroke turned out
    // to be the start of a pinch.
    EXPECT_EQ(r.calls, (Calls{"down 1", "cancel"}));
    r.calls.clear();
    router.pressed(ev(3, Touch, 150, 300));
    router.moved(ev(3, Touch, 170, 320));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(router.state(), PointerRouter::State::Pinch);
}

TEST(PointerRouter, APalmUnderADrawingPenIsInertUntilLifted) {
    Recorder r;
    r.capture = true;
    PointerRouter router(r);
    router.pressed(ev(7, Pen, 50, 50));
    router.pressed(ev(1, Touch, 300, 300));  // the palm lands while the pen draws
    EXPECT_TRUE(router.ignored(1));
    router.moved(ev(1, Touch, 320, 310));
    router.moved(ev(7, Pen, 60, 50));
    // The palm lifts before the pen does, and this must not end the pen's stroke: "up 7" still
    // follows, and nothing is recorded for pointer 1.
    router.released(ev(1, Touch, 320, 310));
    router.released(ev(7, Pen, 60, 50));
    EXPECT_EQ(r.calls, (Calls{"down 7", "drag 60,50", "up 7"}));
}

TEST(PointerRouter, APenLandingBesideRestingTouchesMakesThemInert) {
    Recorder r;
    PointerRouter router(r);
    router.pressed(ev(1, Touch, 300, 300));  // the palm first: it pans
    EXPECT_EQ(router.state(), PointerRouter::State::Pan);
    // The tool begins to capture just before the pen lands, so the palm's press started a pan and
    // the pen's press goes to the tool.
    r.capture = true;
    router.pressed(ev(7, Pen, 50, 50));
    EXPECT_TRUE(router.ignored(1));
    EXPECT_EQ(router.state(), PointerRouter::State::Tool);
    router.moved(ev(1, Touch, 340, 300));  // the palm moves: nothing
    router.moved(ev(7, Pen, 55, 50));
    // No "cancel" stands between the two presses, since the palm was panning and no tool gesture
    // was open.
    EXPECT_EQ(r.calls, (Calls{"down 1", "down 7", "drag 55,50"}));
}

TEST(PointerRouter, DoubleTapsAndTheDoubleClickGap) {
    const struct {
        std::int64_t gap;
        double dx;
        bool doubleTap;
    } cases[] = {
        {300, 20, true},
        {319, 0, true},
        {320, 0, false},
        {100, 24, false},
    };
    for (const auto& t : cases) {
        Recorder r;
        PointerRouter router(r);
        router.pressed(ev(1, Touch, 100, 100, 1000));
        router.released(ev(1, Touch, 100, 100, 1050));
        // The gap is counted from release to release, 1050 to 1050 + gap. The second press falls
        // 20 ms before its own release. The cases put the limits at under 320 ms and between 20
        // and 24 px.
        router.pressed(ev(2, Touch, 100 + t.dx, 100, 1050 + t.gap - 20));
        router.released(ev(2, Touch, 100 + t.dx, 100, 1050 + t.gap));
        const bool got = !r.calls.empty() && r.calls.back() == "double";
        EXPECT_EQ(got, t.doubleTap) << t.gap << " ms, " << t.dx << " px";
    }
    // A mouse double click within 400 ms of a double tap is ignored.
    Recorder r;
    PointerRouter router(r);
    router.pressed(ev(1, Touch, 100, 100, 1000));
    router.released(ev(1, Touch, 100, 100, 1050));
    router.pressed(ev(2, Touch, 100, 100, 1200));
    router.released(ev(2, Touch, 100, 100, 1250));
    // The double tap ends at 1250. This click comes 250 ms later and is taken for its echo, while
    // the one at 1700 is 450 ms later and counts, which makes two in all.
    router.doubleClicked(ev(0, Mouse, 100, 100, 1500));
    router.doubleClicked(ev(0, Mouse, 100, 100, 1700));
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "double"), 2);
}

TEST(PointerRouter, HoverOnlyWhileIdleAndLeaveOnlyWhenIdle) {
    Recorder r;
    PointerRouter router(r);
    router.moved(ev(0, Mouse, 5, 5));
    router.pressed(ev(1, Touch, 10, 10));
    // Pointer 0 does not own the pan, so its move neither pans nor hovers. The left() that follows
    // is dropped for as long as the finger is down.
    router.moved(ev(0, Mouse, 6, 6));  // a pan is running
    router.left();
    router.released(ev(1, Touch, 10, 10));
    router.left();
    EXPECT_EQ(r.calls, (Calls{"hover", "down 1", "leave"}));
}

TEST(PointerPressure, PlaceholderValuesAreDropped) {
    EXPECT_FALSE(pointerPressure(PointerType::Mouse, 0.7));
    EXPECT_EQ(pointerPressure(PointerType::Pen, 0.5), 0.5);
    EXPECT_FALSE(pointerPressure(PointerType::Pen, 0.0));
    // For touch, 0.5 and 1.0 are dropped and 0.3 is kept. The pen's 0.5 is taken as a real
    // reading, so the type has to be looked at before the value.
    EXPECT_FALSE(pointerPressure(PointerType::Touch, 0.5));
    EXPECT_FALSE(pointerPressure(PointerType::Touch, 1.0));
    EXPECT_EQ(pointerPressure(PointerType::Touch, 0.3), 0.3);
    EXPECT_FALSE(pointerPressure(PointerType::Pen, std::nullopt));
}

TEST(WheelReader, ClassifiesPansAndZooms) {
    const struct {
        double dx, dy;
        bool pixels, control;
        WheelAction::Kind kind;
    } cases[] = {
        {0, 100, true, false, WheelAction::Kind::Zoom},                                                 // a mouse wheel notch
        {0, 120, true, false, WheelAction::Kind::Zoom},  {0, 37, true, false, WheelAction::Kind::Pan},  // a trackpad scroll
        {4, 100, true, false, WheelAction::Kind::Pan},                                                  // sideways movement
        {0, 37, true, true, WheelAction::Kind::Zoom},                                                   // a trackpad pinch
        {0, 100, false, false, WheelAction::Kind::Zoom},                                                // wheel units
        {0, 37, false, false, WheelAction::Kind::Zoom},
    };
    for (const auto& t : cases) {
        WheelReader reader;
        WheelEvent e;
        e.deltaX = t.dx;
        e.deltaY = t.dy;
        e.pixelDelta = t.pixels;
        e.control = t.control;
        EXPECT_EQ(reader.read(e).kind, t.kind) << t.dx << "," << t.dy << (t.control ? " ctrl" : "");
    }
    WheelReader reader;
    WheelEvent e;
    e.deltaY = 100;
    e.pixelDelta = true;
    // The exponent is -0.0016 per unit of delta, so 100 gives a factor of about 0.85. With control
    // held it is -0.01 per unit, about 0.37. A positive delta zooms out in both.
    EXPECT_NEAR(reader.read(e).factor, std::exp(-0.16), 1e-12);
    e.control = true;
    EXPECT_NEAR(reader.read(e).factor, std::exp(-1.0), 1e-12);
}

TEST(WheelReader, AWholeNotchRightAfterATrackpadPanStillPans) {
    WheelReader reader;
    WheelEvent pan;
    pan.pixelDelta = true;
    pan.deltaY = 37;
    pan.timeMs = 1000;
    EXPECT_EQ(reader.read(pan).kind, WheelAction::Kind::Pan);
    WheelEvent notch = pan;
    notch.deltaY = 100;
    // 100 would be a wheel notch by itself, but it comes 100 ms after a pan and is read as part of
    // the same scroll. The pan distance has the opposite sign to the delta.
    notch.timeMs = 1100;
    const WheelAction a = reader.read(notch);
    EXPECT_EQ(a.kind, WheelAction::Kind::Pan);
    EXPECT_DOUBLE_EQ(a.dy, -100);
    notch.timeMs = 1400;  // long after
    EXPECT_EQ(reader.read(notch).kind, WheelAction::Kind::Zoom);
}

TEST(WheelReader, NativePinchZoomsByTheScaleRatioAndMutesTheWheel) {
    WheelReader reader;
    reader.pinchStarted({10, 10});
    EXPECT_NEAR(reader.pinchChanged(1.2, {10, 10}).factor, 1.2, 1e-12);
    // The scale is counted from the start of the pinch, so each step is divided by the one before:
    // 1.5 / 1.2 = 1.25. Using 1.5 directly would apply the first 1.2 twice.
    EXPECT_NEAR(reader.pinchChanged(1.5, {10, 10}).factor, 1.25, 1e-12);
    WheelEvent e;
    e.deltaY = 100;
    // While a native pinch runs, wheel events are ignored, so the same movement cannot zoom twice.
    EXPECT_EQ(reader.read(e).kind, WheelAction::Kind::Ignore);
    reader.pinchEnded();
    EXPECT_EQ(reader.read(e).kind, WheelAction::Kind::Zoom);
}

}  // namespace
}  // namespace corvane::map
