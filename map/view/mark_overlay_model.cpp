/*
 * Turns the board's marks into a list of pictures in view pixels, bottom to top, and answers which
 * mark lies under a point. `update` takes one of two roads: when nothing but the map centre has
 * changed it works out a shift for the drawn layer, otherwise `redraw` renders the marks again,
 * sorts them and compares each picture with its predecessor, so an unchanged one keeps its
 * version. The last input stays in `last_`, which `hitAt` reads together with the nodes, so it
 * finds nothing before the first `update`. `translation_` links the pixels the nodes were drawn
 * for with those of the present view.
 */
#include "map/view/mark_overlay_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

namespace corvane::map {

// The registry keeps the pointers without owning them, so a kind must outlive it. Null is ignored,
// and a kind with a name already present takes that place.
void MarkKindRegistry::registerKind(const graphics::MarkKind* kind) {
    if (!kind) return;
    for (auto& k : kinds_) {
        if (k->kind() == kind->kind()) {
            k = kind;
            return;
        }
    }
    kinds_.push_back(kind);
}

const graphics::MarkKind* MarkKindRegistry::find(std::string_view kind) const {
    for (const auto* k : kinds_)
        if (k->kind() == kind) return k;
    return nullptr;
}

MarkKindRegistry& markKindRegistry() {
    static MarkKindRegistry registry = [] {
        MarkKindRegistry r;
        for (const graphics::MarkKind* k : graphics::markKinds()) r.registerKind(k);
        return r;
    }();
    return registry;
}

// Full size from 1000 pixels of width, then in proportion down to 0.6: 800 gives 0.8, 500 gives
// 0.6.
double overlayScale(double viewWidth) { return std::clamp(viewWidth / 1000, 0.6, 1.0); }

// --- display list equality ------------------------------------------------------------------------

namespace {

using namespace graphics;

bool samePath(const PathData& a, const PathData& b) {
    if (a.segs.size() != b.segs.size()) return false;
    for (std::size_t i = 0; i < a.segs.size(); ++i) {
        const Segment& x = a.segs[i];
        const Segment& y = b.segs[i];
        if (x.kind != y.kind || x.p != y.p || x.c1 != y.c1 || x.c2 != y.c2) return false;
    }
    return true;
}

bool sameStyle(const PathStyle& a, const PathStyle& b) {
    return a.fill == b.fill && a.fillOpacity == b.fillOpacity && a.stroke == b.stroke && a.strokeWidth == b.strokeWidth &&
           a.dash == b.dash && a.cap == b.cap && a.join == b.join && a.opacity == b.opacity;
}

// `redraw` relies on this to reuse a node's version. A field that affects drawing must be compared
// here for its kind, or a change of it would go unnoticed.
bool sameItem(const Item& a, const Item& b) {
    if (a.kind != b.kind || a.opacity != b.opacity) return false;
    switch (a.kind) {
        case Item::Path: return samePath(a.path, b.path) && sameStyle(a.style, b.style);
        case Item::Text:
            return a.at == b.at && a.text == b.text && a.textStyle.size == b.textStyle.size &&
                   a.textStyle.weight == b.textStyle.weight && a.textStyle.fill == b.textStyle.fill &&
                   a.textStyle.halo == b.textStyle.halo && a.textStyle.rot == b.textStyle.rot;
        case Item::Picture: {
            const Embedded& x = a.picture;
            const Embedded& y = b.picture;
            return x.width == y.width && x.height == y.height && x.x == y.x && x.y == y.y && x.scale == y.scale && x.ax == y.ax &&
                   x.ay == y.ay && x.svg == y.svg;
        }
        case Item::Group:
            if (a.children.size() != b.children.size()) return false;
            for (std::size_t i = 0; i < a.children.size(); ++i)
                if (!sameItem(a.children[i], b.children[i])) return false;
            return true;
    }
    return false;
}

double threeDecimals(double x) { return std::round(x * 1000) / 1000; }

}  // namespace

bool sameDisplayList(const graphics::DisplayList& a, const graphics::DisplayList& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!sameItem(a.items[i], b.items[i])) return false;
    return true;
}

namespace {

void grow(std::array<double, 4>& b, const geo::Point& p, double pad) {
    b[0] = std::min(b[0], p[0] - pad);
    b[1] = std::min(b[1], p[1] - pad);
    b[2] = std::max(b[2], p[0] + pad);
    b[3] = std::max(b[3], p[1] + pad);
}

void itemsBounds(const std::vector<Item>& items, std::array<double, 4>& b) {
    for (const Item& it : items) {
        switch (it.kind) {
            case Item::Path: {
                // Half the stroke width would cover a straight edge; twice the width also leaves
                // room for joins and caps. A stroke of 3 gives a pad of 7, no stroke gives 1.
                const double pad = (it.style.stroke.empty() ? 0 : it.style.strokeWidth * 2) + 1;
                for (const Segment& s : it.path.segs) {
                    if (s.kind == Segment::Close) continue;
                    grow(b, s.p, pad);
                    // A curve stays within the hull of its end and control points, so including
                    // the control points holds it all, if sometimes in a larger box than needed.
                    if (s.kind == Segment::Quad || s.kind == Segment::Cubic) grow(b, s.c1, pad);
                    if (s.kind == Segment::Cubic) grow(b, s.c2, pad);
                }
                break;
            }
            case Item::Text: {
                // Generous: the longest a line of this many characters can be, either way (turned).
                const double reach = (static_cast<double>(it.text.size()) * 0.7 + 1) * it.textStyle.size + it.textStyle.halo;
                grow(b, it.at, reach);
                break;
            }
            case Item::Picture: {
                const Embedded& e = it.picture;
                // The anchor (`ax`, `ay`) is in the picture's own units and lands on (`x`, `y`):
                // with width 40, `ax` 20, scale 0.5 and `x` 100 the box runs from 90 to 110, plus
                // one pixel each side.
                grow(b, {e.x - e.ax * e.scale, e.y - e.ay * e.scale}, 1);
                grow(b, {e.x + (e.width - e.ax) * e.scale, e.y + (e.height - e.ay) * e.scale}, 1);
                break;
            }
            case Item::Group: itemsBounds(it.children, b); break;
        }
    }
}

}  // namespace

std::array<double, 4> displayListBounds(const graphics::DisplayList& list) {
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    itemsBounds(list.items, b);
    // Nothing was drawn, so the starting values are still crossed over; the result keeps minimum
    // above maximum as the sign of an empty box.
    if (b[0] > b[2]) return {1, 1, 0, 0};
    return b;
}

// --- update ---------------------------------------------------------------------------------------

bool MarkOverlayModel::onlyCentreMoved(const OverlayInput& n) const {
    return onlyCameraMoved(n) && last_->projection->zoom() == n.projection->zoom();
}

bool MarkOverlayModel::onlyCameraMoved(const OverlayInput& n) const {
    if (!last_) return false;
    const OverlayInput& o = *last_;
    if (!o.projection || !n.projection) return false;
    // Under tilt a move of the centre shifts near and far ground by different amounts, so one
    // translation can't stand for it.
    if (o.projection->tilted() || n.projection->tilted()) return false;
    // A new input that affects the pictures must be added to this comparison, or a change of it
    // would merely shift the old layer.
    return o.board.sameAs(n.board) && o.phase == n.phase && o.leavingPhase == n.leavingPhase && o.transition == n.transition &&
           o.selection == n.selection && o.handles == n.handles && o.symbols == n.symbols &&
           o.symbolsRevision == n.symbolsRevision && bool(o.filter) == bool(n.filter) &&
           o.projection->width() == n.projection->width() && o.projection->height() == n.projection->height();
}

// The context borrows its projection, board and selection from `in` and must not outlive it. A
// null `phase` means the input's own phase.
graphics::RenderContext MarkOverlayModel::context(const OverlayInput& in, const std::string* phase) const {
    graphics::RenderContext ctx;
    ctx.projection = in.projection ? &*in.projection : nullptr;
    ctx.scale = in.projection ? overlayScale(in.projection->width()) : 1;
    ctx.metresPerPixel = in.projection ? in.projection->metresPerPixel() : 0;
    ctx.symbols = in.symbols;
    ctx.board = &in.board.value();
    ctx.phase = phase ? std::string_view(*phase) : std::string_view(in.phase);
    ctx.leavingPhase = in.leavingPhase;
    ctx.transition = in.transition;
    ctx.selection = &in.selection;
    return ctx;
}

MarkOverlayModel::Update MarkOverlayModel::update(const OverlayInput& input) {
    const auto started = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    if (onlyCentreMoved(input)) {
        // The shift is measured from the drawn centre, not added to the last shift, so rounding
        // doesn't pile up. In a view 1000 wide, a drawn centre now projected to x = 480 gives a
        // shift of -20.
        const geo::Point at = input.projection->project(drawnCentre_);
        const geo::Point shift{at[0] - input.projection->width() / 2, at[1] - input.projection->height() / 2};
        const bool same = shift == translation_ && input.projection->centre() == last_->projection->centre();
        // The nodes stay as drawn, but the projection must follow the view, since `hitAt` hands it
        // to the mark kinds.
        last_->projection = input.projection;
        if (same) return Update::Unchanged;
        translation_ = shift;
        ++counters_.fastMoves;
        counters_.fastMoveMs = elapsedMs();
        return Update::Translated;
    }
    redraw(input);
    const double ms = elapsedMs();
    ++counters_.fullRedraws;
    counters_.lastRedrawMs = ms;
    counters_.maxRedrawMs = std::max(counters_.maxRedrawMs, ms);
    counters_.totalRedrawMs += ms;
    return Update::Redrawn;
}

void MarkOverlayModel::redraw(const OverlayInput& input) {
    last_ = input;
    drawn_ = input.projection;
    OverlayInput& in = *last_;  // the context points into the kept copy, which hitAt reuses
    translation_ = {0, 0};
    std::vector<OverlayNode> next;
    if (in.projection) {
        drawnCentre_ = in.projection->centre();
        const board::Board& b = in.board;
        const json::List darvs = board::BoardView(b).darvs();
        struct DarvInfo {
            std::size_t index;
            bool on;
            bool locked;
            double opacity;
        };
        std::unordered_map<std::string_view, DarvInfo> darvInfo;
        for (std::size_t i = 0; i < darvs.size(); ++i) {
            const board::DarvView d(darvs[i]);
            const double op = d.opacity().value_or(1);
            // A missing or non-finite opacity counts as 1, others are held to 0..1. `emplace`
            // keeps the first entry when an id occurs twice.
            darvInfo.emplace(d.id(), DarvInfo{i, d.on(), d.locked(), std::isfinite(op) ? std::clamp(op, 0.0, 1.0) : 1.0});
        }
        graphics::RenderContext ctx = context(in, nullptr);
        struct Pending {
            int z;
            std::size_t darv, item, sub;
            OverlayNode node;
        };
        std::vector<Pending> pending;
        const json::List items = board::BoardView(b).items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const json::Value& item = items[i];
            const board::ItemView view(item);
            const graphics::MarkKind* kind = kinds_->find(view.kind());
            if (!kind) continue;
            auto d = darvInfo.find(view.darv());
            if (d == darvInfo.end() || !d->second.on) continue;
            if (in.filter && !in.filter(item)) continue;
            // Spanning kinds are checked here against the present phase and the one being left;
            // the others decide in `render`, where an empty result leaves the mark out.
            if (kind->spans()) {
                const bool shown = board::isVisibleInPhase(b, item, in.phase) ||
                                   (!in.leavingPhase.empty() && board::isVisibleInPhase(b, item, in.leavingPhase));
                if (!shown) continue;
            }
            ctx.locked = d->second.locked;
            std::optional<graphics::DisplayList> picture;
            try {
                picture = kind->render(item, ctx);
            } catch (...) {
                // One broken mark must not take the others off the map.
                picture.reset();
            }
            if (!picture) continue;
            const std::string id(view.id());
            OverlayNode n;
            n.key = "i:" + id;
            n.itemId = id;
            n.z = kind->z(item);
            n.picture = std::move(*picture);
            n.opacity = threeDecimals(d->second.opacity);
            pending.push_back({n.z, d->second.index, i, 0, std::move(n)});
            std::size_t sub = 1;
            for (auto& extra : kind->extras(item, ctx)) {
                OverlayNode x;
                x.key = "x:" + id + ":" + extra.name;
                x.itemId = id;
                x.z = extra.z;
                x.picture = std::move(extra.picture);
                // An extra fades with its darv: 0.333 in a darv at 0.75 gives 0.24975, rounded to
                // 0.25.
                x.opacity = threeDecimals(d->second.opacity * std::clamp(extra.opacity, 0.0, 1.0));
                pending.push_back({x.z, d->second.index, i, sub++, std::move(x)});
            }
        }
        // Bottom to top: z decides first, then the place of the darv, then that of the item on the
        // board. An extra has its own z, so it can rise above other marks or sink below its body.
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& c) {
            return std::tie(a.z, a.darv, a.item, a.sub) < std::tie(c.z, c.darv, c.item, c.sub);
        });
        next.reserve(pending.size() + 1);
        for (auto& p : pending) next.push_back(std::move(p.node));

        // The selection: every selected drawn mark's highlight, and the handles of a single one.
        graphics::DisplayList sel;
        std::vector<const json::Value*> selected;
        for (const std::string& id : in.selection) {
            const json::Value* item = board::findItem(b, id);
            if (!item) continue;
            const std::string key = "i:" + id;
            // `index_` still describes the previous redraw here, so the new list is searched. Ids
            // that were filtered out, hidden or not drawn get no highlight.
            if (std::none_of(next.begin(), next.end(), [&](const OverlayNode& n) { return n.key == key; })) continue;
            selected.push_back(item);
        }
        for (const json::Value* item : selected) {
            // A mark with a node had its kind found in the loop above, so `kind` is used without a
            // null test.
            const graphics::MarkKind* kind = kinds_->find(board::ItemView(*item).kind());
            auto d = darvInfo.find(board::ItemView(*item).darv());
            ctx.locked = d != darvInfo.end() && d->second.locked;
            sel.append(kind->highlight(*item, ctx));
            // The count is of drawn marks: with two ids selected and one hidden, the other can
            // still get its handles.
            if (in.handles && selected.size() == 1 && board::isEditable(b, *item))
                sel.append(graphics::handlesPicture(kind->handles(*item, ctx)));
        }
        if (!sel.empty()) {
            OverlayNode n;
            n.key = "selection";
            n.z = next.empty() ? 0 : next.back().z + 1;
            n.picture = std::move(sel);
            next.push_back(std::move(n));
        }
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        OverlayNode& n = next[i];
        n.order = i;
        n.bounds = displayListBounds(n.picture);
        auto old = index_.find(n.key);
        // Only the picture decides the version; a new opacity, z or order leaves it, so those must
        // be read from the node itself. `nodes_` and `index_` have to stay paired until this loop
        // ends, as both are used to find the predecessor.
        if (old != index_.end() && sameDisplayList(nodes_[old->second].picture, n.picture)) {
            n.version = nodes_[old->second].version;
        } else {
            n.version = ++versions_;
            ++counters_.nodesRewritten;
        }
    }
    nodes_ = std::move(next);
    index_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].key, i);
}

// --- hit test -------------------------------------------------------------------------------------

std::optional<Hit> MarkOverlayModel::hitAt(const geo::Point& point, const HitOptions& options) const {
    if (!last_ || !last_->projection) return std::nullopt;
    const OverlayInput& in = *last_;
    // The kept input's projection may be older than the view's when the layer was only moved:
    // the fast path keeps it current.
    graphics::RenderContext ctx = context(in, nullptr);
    const auto item = [&](const std::string& id) { return board::findItem(in.board, id); };
    if (options.handles) {
        std::optional<Hit> best;
        double bestDist = 0;
        for (const std::string& id : in.selection) {
            const json::Value* it = item(id);
            if (!it || !index_.count("i:" + id) || !board::isEditable(in.board, *it)) continue;
            const graphics::MarkKind* kind = kinds_->find(board::ItemView(*it).kind());
            if (!kind) continue;
            for (const graphics::Handle& h : kind->handles(*it, ctx)) {
                const double d = std::hypot(h.at[0] - point[0], h.at[1] - point[1]);
                const bool vertex = h.kind == graphics::Handle::Vertex;
                // At the mouse tolerance of 6 a vertex is caught within 12 pixels and other
                // handles within 9.
                if (d > options.tolerance + (vertex ? 6 : 3)) continue;
                // A vertex beats any other handle, even a nearer one: at 10 pixels it wins over
                // another kind at 2. Between two of the same sort the nearer wins, and a tie keeps
                // the first.
                const bool better = !best || (vertex && best->handleKind != graphics::Handle::Vertex) ||
                                    (vertex == (best->handleKind == graphics::Handle::Vertex) && d < bestDist);
                if (better) {
                    best = Hit{id, Hit::Part::Handle, h.kind, h.index};
                    bestDist = d;
                }
            }
        }
        if (best) return best;
    }
    // Node bounds are in the pixels the nodes were drawn for; the layer may have moved since.
    const geo::Point drawnPoint{point[0] - translation_[0], point[1] - translation_[1]};
    const double reach = options.tolerance + 2;
    // Nodes are stored bottom to top, so walking backwards returns the uppermost mark. Extras and
    // the selection have other keys and are passed over.
    for (auto n = nodes_.rbegin(); n != nodes_.rend(); ++n) {
        if (n->key.rfind("i:", 0) != 0) continue;
        if (drawnPoint[0] < n->bounds[0] - reach || drawnPoint[0] > n->bounds[2] + reach ||
            drawnPoint[1] < n->bounds[1] - reach || drawnPoint[1] > n->bounds[3] + reach)
            continue;
        const json::Value* it = item(n->itemId);
        if (!it) continue;
        if (options.filter && !options.filter(*it)) continue;
        const graphics::MarkKind* kind = kinds_->find(board::ItemView(*it).kind());
        if (!kind) continue;
        // The box was a rough test in drawn pixels; the exact one takes the unshifted `point`,
        // because the context's projection is the current one.
        if (kind->hitTest(*it, point, options.tolerance, ctx)) return Hit{n->itemId, Hit::Part::Body};
    }
    return std::nullopt;
}

}  // namespace corvane::map
