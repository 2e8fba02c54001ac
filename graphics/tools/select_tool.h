#pragma once
// The select tool: clicking, Shift-toggling and boxing marks, dragging them and their handles,
// double-clicks, Tab cycling and nudging with the arrow keys.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graphics/tools/tool_host.h"

namespace corvane::graphics::tools {

// The position a pointer input snaps to, leaving one graphic out: the input itself (rounded)
// when snapping is off, Alt is held or there is no projection.
struct Snap {
    Position lonLat{0, 0};
    bool snapped = false;
};
Snap snapPoint(ToolHost& host, const ToolInput& input, std::string_view exclude = {});

// Pixels a pointer must travel from the press before a drag counts: 3 for a mouse, 6 otherwise.
double dragThreshold(PointerKind kind);

// A label after dragging its size handle from one view point to another: the size scales with
// the distance from the label's centre, relative to where the drag started, so the first move
// never jumps. Kept between 8 and 72.
std::optional<json::Value> labelResized(const json::Value& label, const Projection& projection, const Point& from,
                                        const Point& to);

class SelectTool final : public Tool {
public:
    explicit SelectTool(ToolHost& host) : host_(host) {}

    Press onDown(const ToolInput& in) override;
    void onDrag(const ToolInput& in) override;
    void onUp(const ToolInput& in) override;
    void onCancel() override;
    void onHover(const ToolInput& in) override;
    void onDoubleClick(const ToolInput& in) override;
    bool onKey(const board::KeyPress& key) override;
    std::optional<DisplayList> draft(const Projection& projection, const std::optional<Point>& pointer) const override;
    std::string cursor() const override { return "grab"; }

    bool keyboardMoving() const { return keyboardMoving_; }
    const std::optional<Position>& snapMarker() const { return snapMarker_; }

private:
    struct Box {
        Point from;
        std::vector<std::string> kept;
        std::optional<Point> to;
    };
    struct Move {
        std::vector<std::string> ids;
        Position start;
        Point from;
        bool moved = false;
    };
    struct Vertex {
        std::string id;
        int index;
        Handle::Kind kind;
        Point from;
        bool moved = false;
    };
    ToolHost& host_;
    std::variant<std::monostate, Box, Move, Vertex> gesture_;
    bool keyboardMoving_ = false;
    std::optional<Position> snapMarker_;
};

}  // namespace corvane::graphics::tools
