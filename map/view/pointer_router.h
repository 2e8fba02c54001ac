#pragma once
// The pointer router: one state machine (idle, pan, pinch, tool) that turns mouse, pen and touch
// pointers into map pans, pinch zooms and tool calls, with palm rejection, double taps and the
// wheel/trackpad reading. Fed plain events, so it is tested without a window; the map view
// translates Qt's mouse, tablet, touch, wheel and gesture events into these.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/geo.h"
#include "map/view/map_tool.h"

namespace corvane::map {

struct PointerEvent {
    int id = 0;  // distinct per pressed pointer (the mouse is one pointer)
    PointerType type = PointerType::Mouse;
    geo::Point point{0, 0};  // view pixels
    // The device's raw pressure, nothing when it reports none.
    std::optional<double> pressure;
    bool mainButton = true;  // mouse: the press or move is of the main button
    bool buttons = true;     // mouse: some button is down (a move without is a release)
    bool shiftKey = false;
    bool altKey = false;
    std::int64_t timeMs = 0;
    // Samples the platform merged into this move, oldest first; empty when it gives none.
    std::vector<geo::Point> coalesced;
};

// Pressure as tools see it: none for a mouse, a pen's when above 0, a touch's only when above 0
// and neither 0.5 nor 1 (placeholders of devices without pressure).
std::optional<double> pointerPressure(PointerType type, std::optional<double> raw);

// What the router drives: the active tool (through the map view) and the camera.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual bool hasProjection() const = 0;
    // True when the tool captures the gesture.
    virtual bool down(const PointerEvent& e) = 0;
    virtual void drag(const PointerEvent& e) = 0;  // one call per coalesced sample
    virtual void up(const PointerEvent& e) = 0;
    virtual void cancel() = 0;
    virtual void hover(const PointerEvent& e) = 0;
    virtual void doubleClick(const PointerEvent& e) = 0;
    virtual void leave() = 0;
    virtual void panBy(double dx, double dy) = 0;
    virtual void zoomBy(double factor, const geo::Point& about) = 0;
    // Raised on entering pan or pinch and lowered on leaving: only the cursor look follows it.
    virtual void panningChanged(bool panning) { (void)panning; }
};

inline constexpr std::int64_t kDoubleTapMs = 320;
inline constexpr double kDoubleTapPixels = 24;
inline constexpr std::int64_t kDoubleClickGapMs = 400;

class PointerRouter {
public:
    enum class State { Idle, Pan, Pinch, Tool };

    explicit PointerRouter(PointerHandler& handler) : handler_(handler) {}

    void pressed(const PointerEvent& e);
    void moved(const PointerEvent& e);
    void released(const PointerEvent& e, bool cancelled = false);
    // A mouse double click (the second press of a mouse double click arrives here, not as a press).
    void doubleClicked(const PointerEvent& e);
    void left();
    // Abandons every gesture (the view lost the pointer grab, the board changed).
    void reset();

    State state() const { return state_; }
    bool panning() const { return state_ == State::Pan || state_ == State::Pinch; }
    std::size_t pressedCount() const { return pressed_.size(); }
    bool ignored(int id) const { return ignored_.count(id) != 0; }

private:
    struct Pressed {
        geo::Point point;
        PointerType type;
    };
    PointerHandler& handler_;
    std::map<int, Pressed> pressed_;
    std::set<int> ignored_;
    State state_ = State::Idle;
    int owner_ = -1;
    double pinchDistance_ = 1;
    geo::Point pinchMid_{0, 0};
    std::array<int, 2> pinchIds_{-1, -1};
    struct Tap {
        std::int64_t timeMs;
        geo::Point point;
    };
    std::optional<Tap> lastTap_;
    std::optional<std::int64_t> lastDoubleClickMs_;

    void setState(State s);
    void startPinch();
    void fireDoubleClick(const PointerEvent& e);
};

// The reading of wheel and trackpad input.
struct WheelEvent {
    double deltaX = 0, deltaY = 0;  // pixels when `pixelDelta`, else wheel units (120 per notch, as 100 on some devices)
    bool pixelDelta = false;        // the platform gave pixel deltas (a trackpad)
    bool control = false;           // Control (or Command) held: a trackpad pinch
    geo::Point point{0, 0};         // view pixels
    std::int64_t timeMs = 0;
};
struct WheelAction {
    enum class Kind { Pan, Zoom, Ignore } kind = Kind::Ignore;
    double dx = 0, dy = 0;  // Pan: view pixels
    double factor = 1;      // Zoom: about `point`
    geo::Point point{0, 0};
};

class WheelReader {
public:
    // `finePointer`: a trackpad or mouse with fewer than two touch points (trackpad pans possible).
    explicit WheelReader(bool finePointer = true) : finePointer_(finePointer) {}
    WheelAction read(const WheelEvent& e);
    // Native pinch gestures: each reported total scale against the previous one (the first
    // against 1); wheel events are ignored while one runs.
    WheelAction pinchStarted(const geo::Point& point);
    WheelAction pinchChanged(double scale, const geo::Point& point);
    void pinchEnded();

private:
    bool finePointer_;
    std::optional<std::int64_t> lastPanMs_;
    bool pinching_ = false;
    double lastScale_ = 1;
};

}  // namespace corvane::map
