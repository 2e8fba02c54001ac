#pragma once
// The mark overlay's content, without a widget: which marks draw, in which order, each as a keyed
// node ("i:{id}", "x:{id}:{extra}", "selection") whose picture is replaced only when what it
// draws changed, plus the hit test. The map view paints the nodes; exports and tests use the
// same model.
//
// Mark kinds come from a registry: graphics, ink and labels are there from the start; units and
// any later kind register through the same contract (graphics::MarkKind).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "graphics/display_list.h"
#include "graphics/marks.h"
#include "map/view/map_tool.h"
#include "map/view/projection.h"

namespace corvane::map {

class MarkKindRegistry {
public:
    // Adds a kind, or replaces the one with the same kind name. The kind must outlive the registry.
    void registerKind(const graphics::MarkKind* kind);
    const graphics::MarkKind* find(std::string_view kind) const;
    const std::vector<const graphics::MarkKind*>& kinds() const { return kinds_; }

private:
    std::vector<const graphics::MarkKind*> kinds_;
};

// The program's registry, holding graphic, ink and label from the start.
MarkKindRegistry& markKindRegistry();

// What a frame of the overlay is drawn from.
struct OverlayInput {
    board::Board board;
    std::string phase;
    std::string leavingPhase;  // during a phase transition
    double transition = 1;
    std::vector<std::string> selection;
    bool handles = false;  // the select tool shows the single selected mark's handles
    std::optional<Projection> projection;
    const graphics::PointSymbolSource* symbols = nullptr;
    std::uint64_t symbolsRevision = 0;  // moves when the symbol standard changes
    std::function<bool(const json::Value& item)> filter;
};

struct OverlayNode {
    std::string key;  // "i:{item id}", "x:{item id}:{name}", "selection"
    std::string itemId;
    int z = 0;
    std::size_t order = 0;          // creation order (item order, then extras)
    graphics::DisplayList picture;  // view pixels
    double opacity = 1;             // darv opacity times the mark's own, three decimals
    std::uint64_t version = 0;      // moves when `picture` was replaced
    // What the picture covers, view pixels [x0, y0, x1, y1], with room for strokes and haloes;
    // empty (x0 > x1) for a picture that draws nothing.
    std::array<double, 4> bounds{1, 1, 0, 0};
};

struct OverlayCounters {
    std::uint64_t fullRedraws = 0;
    std::uint64_t fastMoves = 0;
    double lastRedrawMs = 0, maxRedrawMs = 0, totalRedrawMs = 0;
    double fastMoveMs = 0;
    std::uint64_t nodesRewritten = 0;
};

// The overlay's scale factor: clamp(view width / 1000, 0.6, 1).
double overlayScale(double viewWidth);

class MarkOverlayModel {
public:
    explicit MarkOverlayModel(const MarkKindRegistry& kinds = markKindRegistry()) : kinds_(&kinds) {}

    enum class Update { Unchanged, Translated, Redrawn };
    // Brings the nodes up to date. When only the map centre moved on a flat map the nodes are
    // kept and `translation()` says by how much the layer moved since the last redraw.
    Update update(const OverlayInput& input);

    const std::vector<OverlayNode>& nodes() const { return nodes_; }
    // View pixels the drawn layer must be shifted by (fast path), zero after a redraw.
    geo::Point translation() const { return translation_; }

    std::optional<Hit> hitAt(const geo::Point& point, const HitOptions& options) const;

    // True when only the camera (centre and zoom) differs from what the nodes were drawn for on
    // a flat map of the same size: a view may then show the drawn layer scaled for a moment.
    bool onlyCameraMoved(const OverlayInput& next) const;
    // The projection the nodes were last drawn for.
    std::optional<Projection> drawnProjection() const { return last_ ? drawn_ : std::nullopt; }

    OverlayCounters& counters() { return counters_; }
    const OverlayCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }

private:
    const MarkKindRegistry* kinds_;
    std::vector<OverlayNode> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
    std::optional<OverlayInput> last_;
    geo::Point translation_{0, 0};
    geo::Position drawnCentre_{0, 0};  // the centre the nodes were last drawn for
    OverlayCounters counters_;
    std::uint64_t versions_ = 0;

    bool onlyCentreMoved(const OverlayInput& next) const;
    std::optional<Projection> drawn_;
    void redraw(const OverlayInput& input);
    graphics::RenderContext context(const OverlayInput& input, const std::string* phase) const;
};

bool sameDisplayList(const graphics::DisplayList& a, const graphics::DisplayList& b);
// What a picture covers (see OverlayNode::bounds).
std::array<double, 4> displayListBounds(const graphics::DisplayList& list);

}  // namespace corvane::map
