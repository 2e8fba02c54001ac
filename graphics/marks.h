#pragma once
// The mark kinds "graphic", "ink" and "label": how each draws itself into the display list, is
// hit, highlighted, edited through handles and described. They see the map only through a
// Projection, so they work the same on the screen, in exports and in tests.
//
// Items are board JSON objects: a graphic has `type`, `pts` ([[lon, lat], ...]), `name`, `style`
// and `props`; an ink stroke `pts`, `colour`, `width`, `pressure`; a label `pos`, `text`, `size`,
// `colour`, `rot`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "graphics/catalogue.h"
#include "graphics/display_list.h"
#include "graphics/point_symbols.h"
#include "graphics/shape.h"

namespace corvane::graphics {

using geo::Position;

// Position <-> view pixel.
class Projection {
public:
    virtual ~Projection() = default;
    virtual Point project(const Position& p) const = 0;
    virtual Position unproject(const Point& p) const = 0;
    // Changes whenever the mapping changes; cached shapes are keyed by it.
    virtual std::uint64_t revision() const { return 0; }
};

// A north-up Web Mercator view.
class ViewportProjection : public Projection {
public:
    explicit ViewportProjection(geo::Viewport viewport, std::uint64_t revision = 0)
        : viewport_(std::move(viewport)), revision_(revision) {}
    Point project(const Position& p) const override { return viewport_.project(p); }
    Position unproject(const Point& p) const override { return viewport_.unproject(p); }
    std::uint64_t revision() const override { return revision_; }
    const geo::Viewport& viewport() const { return viewport_; }

private:
    geo::Viewport viewport_;
    std::uint64_t revision_;
};

struct RenderContext {
    const Projection* projection = nullptr;
    double scale = 1;  // the view's scale factor (0.6 to 1 on the map)
    const PointSymbolSource* symbols = nullptr;
    bool locked = false;  // the mark's darv is locked: no handles
    // Ground metres per view pixel at the view centre, worked out once per redraw; 0 when the
    // picture has no map scale (units then draw in full).
    double metresPerPixel = 0;
    // What the map overlay knows beyond the projection; pictures drawn outside the map may leave
    // these empty, so a kind must cope without them.
    const json::Value* board = nullptr;                   // the whole board value
    std::string_view phase;                               // the current phase id
    std::string_view leavingPhase;                        // the phase being left during a transition, else empty
    double transition = 1;                                // progress of that transition, 0..1 (1: none running)
    const std::vector<std::string>* selection = nullptr;  // selected item ids
};

// A further picture of a mark, drawn as its own overlay node with its own z (a unit's trail).
struct MarkExtra {
    std::string name;
    int z = 0;
    DisplayList picture;
    double opacity = 1;
};

struct Handle {
    Point at;
    int index;
    enum Kind { Vertex, Midpoint } kind;
    friend bool operator==(const Handle&, const Handle&) = default;
};

struct ReshapeRequest {
    int index = 0;
    Handle::Kind kind = Handle::Vertex;
    Position to{0, 0};
    const Projection* projection = nullptr;
};

struct Description {
    std::string title;
    std::string detail;
};

// The mark kind contract.
class MarkKind {
public:
    virtual ~MarkKind() = default;
    virtual std::string_view kind() const = 0;
    virtual int z(const json::Value& item) const = 0;
    virtual std::optional<DisplayList> render(const json::Value& item, const RenderContext& ctx) const = 0;
    virtual std::optional<double> hitTest(const json::Value& item, const Point& p, double tolerance,
                                          const RenderContext& ctx) const = 0;
    virtual DisplayList highlight(const json::Value& item, const RenderContext& ctx) const = 0;
    virtual std::vector<Handle> handles(const json::Value& item, const RenderContext& ctx) const = 0;
    virtual std::optional<json::Value> reshape(const json::Value& item, const ReshapeRequest& request) const = 0;
    virtual std::optional<json::Value> removeHandle(const json::Value& item, int index) const = 0;
    virtual Description describe(const json::Value& item, std::string_view darvName) const = 0;
    virtual std::optional<Position> anchor(const json::Value& item) const = 0;
    // The position that stands for the mark in a phase of the board (units move between phases);
    // the phase-free anchor for kinds that do not.
    virtual std::optional<Position> anchorInPhase(const json::Value& item, const json::Value& board,
                                                  std::string_view phase) const {
        (void)board;
        (void)phase;
        return anchor(item);
    }
    // False when the kind decides its own presence per phase (units follow their positions);
    // otherwise the overlay applies the from/until test.
    virtual bool spans() const { return true; }
    virtual std::vector<MarkExtra> extras(const json::Value& item, const RenderContext& ctx) const {
        (void)item;
        (void)ctx;
        return {};
    }
};

// "graphic", "ink", "label" or "unit"; nothing for another kind.
const MarkKind* markKind(std::string_view kind);
const std::vector<const MarkKind*>& markKinds();

// --- shared drawing -----------------------------------------------------------------------------

struct ResolvedStyle {
    std::string colour = "#101012";
    double width = 2;
    std::vector<double> dash;  // empty for none
    std::string fill;          // empty for none (checked where it is used)
};
ResolvedStyle resolveStyle(std::string_view type, const json::Value& style, const json::Value& props);

struct TextOptions {
    std::optional<double> size, scale, rot;
    std::optional<int> weight;
    std::optional<std::string> fill;
};
// Standard map text: centred, white halo under the fill.
void drawText(DisplayList& out, const Point& at, std::string_view text, const TextOptions& options = {});

DisplayList strokeShape(const Shape& shape, const ResolvedStyle& style, double k);
DisplayList inkPicture(const std::vector<Point>& points, const json::Value& colour, const json::Value& width,
                       const json::Value& pressure);
// The stroke path of an ink stroke: smoothed below 40 points.
std::vector<Point> inkStrokePath(const std::vector<Point>& points);
DisplayList handlesPicture(const std::vector<Handle>& handles);
// The default handle set: a vertex per point, a midpoint between points at least 28 px apart.
std::vector<Handle> defaultHandles(const std::vector<Point>& points, bool closed);
// The draft drawn while a graphic is being drawn, with the clicked points marked.
DisplayList drawingPreview(std::string_view type, const std::vector<Point>& clicked, const std::optional<Point>& hover,
                           const RenderContext& ctx);

// A graphic's outline in view pixels, as its hit test and snapping see it; closed for areas and
// the built-in axis. Nothing for an item that is not a graphic with points.
struct ViewOutline {
    std::vector<Point> pts;
    bool closed = false;
};
std::optional<ViewOutline> graphicOutline(const json::Value& item, const Projection& projection);

// False when the clicked points of a new graphic would draw nothing: fewer points than the rule
// clicks, or all of them on one spot (a double-click that landed twice on the same pixel).
bool canCreateGraphic(std::string_view type, const std::vector<Point>& clicked);

// Points of an item's `pts`; empty when any is not a finite [lon, lat].
std::vector<Position> itemPositions(const json::Value& pts);
json::Value positionsJson(const std::vector<Position>& pts);

// Thumbnails (240 × 150 box, drawn at `width`) and 18-unit icons of catalogue types.
DisplayList typeThumbnail(const CatalogueEntry& entry, double width, std::string_view colour);
DisplayList typeIcon(const CatalogueEntry& entry);
// The sample clicks a type's thumbnail is drawn from, in the 240 × 150 box.
std::vector<Point> thumbnailClicks(const CatalogueEntry& entry);

inline constexpr std::string_view kSelectColour = "#2f62d9";

}  // namespace corvane::graphics
