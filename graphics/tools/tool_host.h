#pragma once
// What the editing and drawing tools see of the program: pointer input in view pixels with its
// map position, the board store, the hit test of the map, notices and the tool registry. The map
// view's router feeds them through a thin adapter (graphics/ui), and tests feed them synthetic
// gestures through a host of their own, so none of this needs a window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/shortcuts.h"
#include "board/store.h"
#include "core/geo.h"
#include "graphics/display_list.h"
#include "graphics/marks.h"

namespace corvane::graphics::tools {

using geo::Point;
using geo::Position;

enum class PointerKind { Mouse, Touch, Pen };

struct ToolInput {
    Point point{0, 0};  // view pixels
    Position lonLat{0, 0};
    const Projection* projection = nullptr;  // valid for the call only
    PointerKind pointer = PointerKind::Mouse;
    std::optional<double> pressure;  // a pen's real pressure, 0..1
    bool shift = false;
    bool alt = false;
    double tolerance = 6;
};

struct ToolHit {
    std::string id;
    bool handle = false;
    Handle::Kind handleKind = Handle::Vertex;
    int index = 0;
};

enum class Press { Pass, Take };

class ToolHost {
public:
    virtual ~ToolHost() = default;
    virtual board::BoardStore& store() = 0;
    // The mark under a point: `editable` keeps to marks that may be edited and tries the single
    // selected mark's handles first; otherwise every drawn mark, no handles.
    virtual std::optional<ToolHit> hitAt(const Point& point, double tolerance, bool editable) = 0;
    virtual void notify(const std::string& message, const std::string& action = {}, std::function<void()> run = {}) = 0;
    virtual void chooseTool(std::string_view id) = 0;
    virtual bool runCommand(std::string_view id) = 0;
    virtual bool snapEnabled() const = 0;
    // Milliseconds on a steady clock.
    virtual std::int64_t nowMs() const = 0;
    // The draft or hint changed.
    virtual void redraw() {}
    virtual void removeSearchMarker() {}
    virtual void showTooltip(const std::optional<std::string>& itemId, const Point& at) { (void)itemId, (void)at; }
    // A new graphic was made: the inspector's Name field takes the focus.
    virtual void focusName() {}
    // The editor of a label opened, closed or changed.
    virtual void labelEditorChanged() {}
    // The point symbols drawn in drafts; may be null.
    virtual const PointSymbolSource* symbols() const { return nullptr; }
    // The map surface has the keyboard focus (Tab cycles marks only then).
    virtual bool mapFocused() const { return true; }
    // The map's projection as last drawn and the centre of the view, for edits made with keys;
    // null before there is a map.
    virtual const Projection* projection() const { return nullptr; }
    virtual Point viewCentre() const { return {0, 0}; }
    // Text settings (the recent graphics).
    virtual std::string settingText(std::string_view key) const {
        (void)key;
        return {};
    }
    virtual void setSettingText(std::string_view key, const std::string& value) { (void)key, (void)value; }
    // New ids; tests pass a seeded source.
    virtual board::RandomSource random() const { return {}; }
};

// The tools' common shape; the adapter maps it onto the map view's tool interface.
class Tool {
public:
    virtual ~Tool() = default;
    virtual Press onDown(const ToolInput&) { return Press::Pass; }
    virtual void onDrag(const ToolInput&) {}
    virtual void onUp(const ToolInput&) {}
    virtual void onCancel() {}
    virtual void onHover(const ToolInput&) {}
    virtual void onDoubleClick(const ToolInput&) {}
    virtual bool onKey(const board::KeyPress&) { return false; }
    virtual void activated() {}
    virtual void deactivated() { onCancel(); }
    virtual std::optional<DisplayList> draft(const Projection&, const std::optional<Point>& pointer) const {
        (void)pointer;
        return std::nullopt;
    }
    virtual std::string cursor() const { return "crosshair"; }
    virtual std::string hint() const { return {}; }
};

// The snap marker: a 10 x 10 square turned 45 degrees about the snapped point.
void drawSnapMarker(DisplayList& out, const Point& at);

}  // namespace corvane::graphics::tools
