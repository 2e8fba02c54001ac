#pragma once
// The tool interface of the pointer router, and the map services a tool may use. A tool is
// registered under the id of its tool record in the command registry (board/commands.h); the map
// view hands pointer input to the tool whose id is the registry's current tool.
//
// Every member has a harmless default, so a tool offers only what it needs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/commands.h"
#include "core/geo.h"
#include "core/json.h"
#include "graphics/display_list.h"
#include "graphics/marks.h"
#include "map/view/base_map.h"
#include "map/view/projection.h"

namespace corvane::map {

class CameraController;
class MapServices;

enum class PointerType { Mouse, Touch, Pen };

// Hit tolerance in view pixels by pointer type: touch 16, pen 9, mouse 6.
double pointerTolerance(PointerType type);

// Valid for the duration of the call it is passed to: keep a copy of the projection, never the
// pointer.
struct PointerInput {
    geo::Point point{0, 0};  // view pixels from the map's top-left corner
    geo::Position lonLat{0, 0};
    const Projection* projection = nullptr;
    PointerType pointerType = PointerType::Mouse;
    std::optional<double> pressure;  // see pointerPressure() in pointer_router.h
    bool shiftKey = false;
    bool altKey = false;
    double tolerance = 6;        // view pixels
    MapServices* map = nullptr;  // the view the input came from
};

enum class DownResult { Pass, Capture };

// What a tool draws above the marks while it works (the line being drawn, the measure ruler).
struct DraftContext {
    const Projection* projection = nullptr;
    std::optional<geo::Position> pointer;  // the last pointer position, nothing after it left
    MapServices* map = nullptr;
};

class MapTool {
public:
    virtual ~MapTool() = default;
    // "Capture" takes the gesture; anything else lets it pan the map.
    virtual DownResult onDown(const PointerInput&) { return DownResult::Pass; }
    virtual void onDrag(const PointerInput&) {}
    virtual void onUp(const PointerInput&) {}
    virtual void onCancel() {}
    virtual void onHover(const PointerInput&) {}
    virtual void onDoubleClick(const PointerInput&) {}
    virtual bool onKey(const board::KeyPress&) { return false; }
    virtual std::optional<graphics::DisplayList> draft(const DraftContext&) const { return std::nullopt; }
    // A cursor name ("crosshair", "pointer", "grab", "text"; empty for the default arrow).
    virtual std::string cursor() const { return {}; }
    // The line of the tool hint strip; empty for none.
    virtual std::string hint() const { return {}; }
};

// Tools by id. The registry lives as long as the workspace; map views come and go.
class MapToolRegistry {
public:
    // Adds or replaces the tool for an id.
    void registerTool(std::string id, std::shared_ptr<MapTool> tool);
    MapTool* find(std::string_view id) const;
    std::vector<std::string> ids() const;

private:
    std::vector<std::pair<std::string, std::shared_ptr<MapTool>>> tools_;
};

// The mark under a point.
struct HitOptions {
    double tolerance = 6;  // view pixels
    std::function<bool(const json::Value& item)> filter;
    bool handles = false;  // test the selected marks' editing handles first
};
struct Hit {
    std::string itemId;
    enum class Part { Body, Handle } part = Part::Body;
    graphics::Handle::Kind handleKind = graphics::Handle::Vertex;  // Part::Handle only
    int index = 0;                                                 // Part::Handle only
    friend bool operator==(const Hit&, const Hit&) = default;
};

// What the map view offers tools and other parts of the program. Everything is nothing before the
// map exists.
class MapServices {
public:
    virtual ~MapServices() = default;
    virtual std::optional<Projection> projection() const = 0;
    virtual CameraController* camera() = 0;
    virtual std::optional<Hit> hitAt(const geo::Point& point, const HitOptions& options) const = 0;
    virtual const BaseMap* basemap() const = 0;
    // The draft layer is drawn again (a tool's draft changed).
    virtual void redrawDraft() = 0;
    // The hint strip reads the tool's hint again.
    virtual void hintChanged() {}
    // A short emphasis on a mark just made (a unit placed with the unit tool).
    virtual void emphasise(const std::string& /*itemId*/) {}
    // The hover tooltip of a mark (its title and detail) beside a point of the view; none hides
    // it. A tool that asks for none while the pointer hovers shows none.
    virtual void showTooltip(const std::optional<std::string>& /*itemId*/, const geo::Point& /*at*/) {}
};

}  // namespace corvane::map
