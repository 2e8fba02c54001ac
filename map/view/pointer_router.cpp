/*
 * Turns pointer presses, moves and releases into calls on one PointerHandler, and wheel or native
 * pinch input into WheelAction values. pressed() picks the state from the number of tracked
 * pointers and the handler's answer to down(); moved() reads that state to choose a pan, a drag or
 * a pinch, and released() steps it back as pointers lift. pressed_, owner_ and pinchIds_ describe
 * the same gesture and must change together with the state. WheelReader stands apart and remembers
 * just enough of earlier events to tell a pan from a zoom.
 */
#include "map/view/pointer_router.h"

#include <algorithm>
#include <cmath>

namespace corvane::map {

std::optional<double> pointerPressure(PointerType type, std::optional<double> raw) {
    // The negated comparison drops NaN along with zero and negative values.
    if (!raw || !(*raw > 0)) return std::nullopt;
    switch (type) {
        case PointerType::Mouse: return std::nullopt;
        case PointerType::Pen: return raw;
        case PointerType::Touch:
            if (*raw == 0.5 || *raw == 1) return std::nullopt;
            return raw;
    }
    return std::nullopt;
}

namespace {

geo::Point mid(const geo::Point& a, const geo::Point& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }

}  // namespace

// Notifies only when panning() flips, so Pan to Pinch and back is silent, while Tool to Pinch
// raises it.
void PointerRouter::setState(State s) {
    const bool was = panning();
    state_ = s;
    if (panning() != was) handler_.panningChanged(panning());
}

// Needs at least two entries in pressed_. The map is ordered, so the two lowest ids form the pair,
// and taking their current points as the baseline keeps the next move from jumping.
void PointerRouter::startPinch() {
    auto it = pressed_.begin();
    pinchIds_ = {it->first, std::next(it)->first};
    const geo::Point a = it->second.point;
    const geo::Point b = std::next(it)->second.point;
    // The floor of one pixel keeps the zoom ratio finite when both fingers report the same point.
    pinchDistance_ = std::max(geo::planarDistance(a, b), 1.0);
    pinchMid_ = mid(a, b);
}

void PointerRouter::pressed(const PointerEvent& e) {
    if (e.type == PointerType::Mouse && !e.mainButton) return;
    // Palm rejection: a hand resting on the screen while the pen draws.
    if (e.type == PointerType::Touch && state_ == State::Tool && pressed_.count(owner_) &&
        pressed_.at(owner_).type == PointerType::Pen) {
        ignored_.insert(e.id);
        return;
    }
    // A pen landing on resting touches takes over: they become ignored and pressed_ is emptied, so
    // the pen counts as the first pointer and reaches down() instead of starting a pinch.
    if (e.type == PointerType::Pen && !pressed_.empty() &&
        std::all_of(pressed_.begin(), pressed_.end(), [](const auto& p) { return p.second.type == PointerType::Touch; })) {
        for (const auto& [id, p] : pressed_) ignored_.insert(id);
        pressed_.clear();
        if (state_ == State::Tool) handler_.cancel();
        setState(State::Idle);
        owner_ = -1;
    }
    // An id that was ignored earlier starts afresh when it is pressed again.
    ignored_.erase(e.id);
    pressed_[e.id] = {e.point, e.type};
    if (pressed_.size() == 2) {
        if (state_ == State::Tool) handler_.cancel();
        startPinch();
        setState(State::Pinch);
        return;
    }
    // Further pointers are tracked, so released() can take one into the pair, but state and owner
    // stay.
    if (pressed_.size() > 2) return;
    owner_ = e.id;
    setState(handler_.down(e) ? State::Tool : State::Pan);
}

void PointerRouter::moved(const PointerEvent& e) {
    if (ignored_.count(e.id)) return;
    auto it = pressed_.find(e.id);
    if (it == pressed_.end()) {
        if (state_ == State::Idle) handler_.hover(e);
        return;
    }
    if (e.type == PointerType::Mouse && !e.buttons) {
        released(e);
        return;
    }
    const geo::Point before = it->second.point;
    // Stored in every state, also for an inert finger, so a later startPinch() begins from fresh
    // points.
    it->second.point = e.point;
    switch (state_) {
        case State::Pan:
            if (e.id == owner_) handler_.panBy(e.point[0] - before[0], e.point[1] - before[1]);
            break;
        case State::Tool:
            if (e.id != owner_) break;
            if (e.coalesced.empty()) {
                handler_.drag(e);
            } else {
                // Each sample is a copy of the event with its own point and an empty list;
                // pressure, keys and time are those of the whole move.
                PointerEvent sample = e;
                sample.coalesced.clear();
                for (const geo::Point& p : e.coalesced) {
                    sample.point = p;
                    handler_.drag(sample);
                }
            }
            break;
        case State::Pinch: {
            // A third finger rests inert; only the pair that started the pinch moves the map.
            if (e.id != pinchIds_[0] && e.id != pinchIds_[1]) break;
            if (!pressed_.count(pinchIds_[0]) || !pressed_.count(pinchIds_[1])) break;
            const geo::Point a = pressed_.at(pinchIds_[0]).point;
            const geo::Point b = pressed_.at(pinchIds_[1]).point;
            const geo::Point m = mid(a, b);
            const double d = std::max(geo::planarDistance(a, b), 1.0);
            // Pans by the midpoint's shift, then zooms about the new midpoint. Fingers going from
            // 100 to 150 pixels apart give 1.5, and the baseline then moves on, so factors are
            // incremental.
            handler_.panBy(m[0] - pinchMid_[0], m[1] - pinchMid_[1]);
            handler_.zoomBy(d / pinchDistance_, m);
            pinchMid_ = m;
            pinchDistance_ = d;
            break;
        }
        case State::Idle: break;
    }
}

void PointerRouter::released(const PointerEvent& e, bool cancelled) {
    if (ignored_.erase(e.id)) {
        pressed_.erase(e.id);
        return;
    }
    auto it = pressed_.find(e.id);
    if (it == pressed_.end()) return;
    pressed_.erase(it);
    if (state_ == State::Tool) {
        if (e.id == owner_) {
            if (cancelled || !handler_.hasProjection()) handler_.cancel();
            else handler_.up(e);
            owner_ = -1;
            setState(State::Idle);
        }
    } else if (state_ == State::Pinch) {
        if (pressed_.size() >= 2 && (e.id == pinchIds_[0] || e.id == pinchIds_[1])) {
            // One of the pair lifted while a third finger rests: the remaining two pinch on.
            startPinch();
        } else if (pressed_.size() == 1) {
            // The finger left over pans without down() being asked again, so a pinch does not turn
            // back into a tool gesture.
            owner_ = pressed_.begin()->first;
            setState(State::Pan);
        } else if (pressed_.empty()) {
            owner_ = -1;
            setState(State::Idle);
        }
    } else if (pressed_.empty()) {
        owner_ = -1;
        setState(State::Idle);
    }
    if (pressed_.empty() && !cancelled && e.type != PointerType::Mouse) {
        // Both limits are strict: taps at 1000 and 1300 ms, 10 pixels apart, pair up, while 1000
        // and 1320 do not. The reset makes a third tap start a new pair.
        if (lastTap_ && e.timeMs - lastTap_->timeMs < kDoubleTapMs &&
            geo::planarDistance(e.point, lastTap_->point) < kDoubleTapPixels) {
            lastTap_.reset();
            fireDoubleClick(e);
        } else {
            lastTap_ = Tap{e.timeMs, e.point};
        }
    }
}

void PointerRouter::fireDoubleClick(const PointerEvent& e) {
    // Tap pairs and platform double clicks both pass here, so one gesture reported twice within
    // the gap fires once.
    if (lastDoubleClickMs_ && e.timeMs - *lastDoubleClickMs_ < kDoubleClickGapMs) return;
    lastDoubleClickMs_ = e.timeMs;
    handler_.doubleClick(e);
}

void PointerRouter::doubleClicked(const PointerEvent& e) {
    if (e.type == PointerType::Mouse && !e.mainButton) return;
    fireDoubleClick(e);
}

void PointerRouter::left() {
    if (state_ == State::Idle) handler_.leave();
}

void PointerRouter::reset() {
    if (state_ == State::Tool) handler_.cancel();
    pressed_.clear();
    ignored_.clear();
    owner_ = -1;
    setState(State::Idle);
}

WheelAction WheelReader::read(const WheelEvent& e) {
    WheelAction a;
    a.point = e.point;
    if (pinching_) return a;
    if (finePointer_ && e.pixelDelta && !e.control) {
        const auto wholeMultiple = [](double d, double of) { return std::fmod(std::abs(d), of) == 0; };
        // Keeps a swipe panning when one of its deltas happens to be a multiple of 100 or 120.
        const bool recentPan = lastPanMs_ && e.timeMs - *lastPanMs_ < 160;
        const bool pan =
            e.deltaX != 0 || e.deltaY == 0 || (!wholeMultiple(e.deltaY, 100) && !wholeMultiple(e.deltaY, 120)) || recentPan;
        if (pan) {
            lastPanMs_ = e.timeMs;
            a.kind = WheelAction::Kind::Pan;
            a.dx = -e.deltaX;
            a.dy = -e.deltaY;
            return a;
        }
    }
    if (e.pixelDelta && !e.control) lastPanMs_.reset();
    if (e.deltaY == 0) return a;
    a.kind = WheelAction::Kind::Zoom;
    // Exponential, so equal steps up and down cancel out: a deltaY of 120 without Control gives
    // about 0.83, and -120 about 1.21.
    a.factor = std::exp(-e.deltaY * (e.control ? 0.01 : 0.0016));
    return a;
}

WheelAction WheelReader::pinchStarted(const geo::Point& point) {
    pinching_ = true;
    lastScale_ = 1;
    WheelAction a;
    a.point = point;
    return a;
}

WheelAction WheelReader::pinchChanged(double scale, const geo::Point& point) {
    WheelAction a;
    a.point = point;
    // Zero, negative or NaN scales leave lastScale_ alone. Totals of 1.2 and then 1.5 yield
    // factors 1.2 and 1.25.
    if (!(scale > 0) || !(lastScale_ > 0)) return a;
    a.kind = WheelAction::Kind::Zoom;
    a.factor = scale / lastScale_;
    lastScale_ = scale;
    return a;
}

void WheelReader::pinchEnded() {
    pinching_ = false;
    lastScale_ = 1;
}

}  // namespace corvane::map
