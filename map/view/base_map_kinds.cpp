/*
 * Maps the `basemap.kind` of a board to a function that opens it, and answers with a finished
 * BaseMap or a plain fallback. `open` looks the kind up, hands it a one-shot callback and turns an
 * unknown kind, a reported error or an exception into the same fallback answer. The fallback is
 * sized by `markBounds`, so the board's marks are in view even with no ground below them. The
 * training area is copied field by field into the same BaseMap shape and joins the program's
 * registry when `baseMapKinds` is first called.
 */
#include "map/view/base_map_kinds.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/json_write.h"
#include "map/training_area.h"
#include "map/training_area_style.h"

namespace corvane::map {

// A kind registered again is replaced where it stands, so `kinds` keeps its order and `find` has
// one entry to meet for each name.
void BaseMapKindRegistry::registerKind(BaseMapKind kind) {
    for (auto& k : kinds_) {
        if (k.kind == kind.kind) {
            k = std::move(kind);
            return;
        }
    }
    kinds_.push_back(std::move(kind));
}

// The pointer leads into `kinds_`: a later `registerKind` can move or overwrite the entry, so use
// it at once and don't keep it.
const BaseMapKind* BaseMapKindRegistry::find(std::string_view kind) const {
    for (const auto& k : kinds_)
        if (k.kind == kind) return &k;
    return nullptr;
}

std::vector<std::string> BaseMapKindRegistry::kinds() const {
    std::vector<std::string> out;
    for (const auto& k : kinds_) out.push_back(k.kind);
    return out;
}

void BaseMapKindRegistry::open(const board::Board& board, OpenDone done, const Log& log) const {
    const json::Value& value = board.value().get("basemap");
    const std::string kind(value.get("kind").stringOr(""));
    const BaseMapKind* entry = find(kind);
    if (!entry || !entry->open) {
        // A board from a newer version: the planner sees "No map" and the log says why.
        if (log) log("Could not open the " + kind + " basemap", "unknown kind");
        done({noMap(board), "unknown kind"});
        return;
    }
    // The kind may answer now or later; either way exactly one answer goes out, and a kind that
    // throws counts as a failed open.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared because copying a std::function copies its target: a kind may hold
    // several copies of `finish`, and all must see the first answer. Board, kind, log and done are
    // captured by value, since a late answer can come after `open` has returned.
    auto finish = [board, kind, log, done, answered](OpenResult r) {
        if (*answered) return;
        *answered = true;
        if (!r.map) {
            const std::string line = "Could not open the " + kind + " basemap";
            if (log) log(line, r.error);
            done({noMap(board), r.error});
            return;
        }
        done(std::move(r));
    };
    try {
        entry->open(value, board, finish);
    } catch (const std::exception& e) {
        // If the kind answered before it threw, the flag is already set and this second answer is
        // dropped.
        finish({nullptr, e.what()});
    } catch (...) {
        finish({nullptr, "unknown error"});
    }
}

BaseMapKindRegistry& baseMapKinds() {
    static BaseMapKindRegistry registry = [] {
        BaseMapKindRegistry r;
        // The new registry is passed in; calling `baseMapKinds` from here would enter the static's
        // initialisation a second time.
        registerTrainingAreaKind(r);
        return r;
    }();
    return registry;
}

namespace {

void addPositions(std::vector<geo::Position>& out, const json::Value& v) {
    if (auto p = board::positionOf(v)) out.push_back(*p);
}

}  // namespace

geo::Bounds markBounds(const board::Board& b) {
    std::vector<geo::Position> pts;
    for (const json::Value& item : board::BoardView(b).items()) {
        if (board::isUnit(item)) {
            const json::Value& pos = item.get("pos");
            if (pos.isObject())
                for (const auto& [k, v] : pos.asObject()) addPositions(pts, v);
        } else if (board::isLabel(item)) {
            addPositions(pts, item.get("at"));
        } else {
            for (const json::Value& p : item.get("pts").asArray()) addPositions(pts, p);
        }
    }
    // One NaN or infinite coordinate would spoil the extremes or the padding below, so such points
    // go first; if none are left the default box is used.
    pts.erase(std::remove_if(pts.begin(), pts.end(),
                             [](const geo::Position& p) { return !std::isfinite(p[0]) || !std::isfinite(p[1]); }),
              pts.end());
    if (pts.empty()) return {-0.05, -0.05, 0.05, 0.05};
    double w = pts[0][0], e = w, s = pts[0][1], n = s;
    for (const auto& p : pts) {
        w = std::min(w, p[0]);
        e = std::max(e, p[0]);
        s = std::min(s, p[1]);
        n = std::max(n, p[1]);
    }
    // The margin is 15 % of the longer side, at least 0.005 degrees so that a single mark still
    // gets a box with area. Marks from 10.0 to 10.2 east and 50.0 to 50.1 north give a pad of 0.03
    // and the box 9.97, 49.97, 10.23, 50.13.
    const double pad = std::max({0.005, 0.15 * (e - w), 0.15 * (n - s)});
    return {w - pad, std::max(-85.0, s - pad), e + pad, std::min(85.0, n + pad)};
}

BaseMapPtr noMap(const board::Board& board) {
    auto m = std::make_shared<BaseMap>();
    m->name = "No map";
    m->style = json::Value::object({
        {"version", 8},
        {"sources", json::Value(json::Object{})},
        {"layers", json::Value::array({json::Value::object({
                       {"id", "background"},
                       {"type", "background"},
                       {"paint", json::Value::object({{"background-color", std::string(kNoMapBackground)}})},
                   })})},
    });
    m->bounds = markBounds(board);
    m->maxZoom = 19;
    m->formatter = "latlon";
    // A copy for the lambda: capturing `m` instead would make the map own itself through its
    // snapshot function and never be freed.
    const geo::Bounds bounds = m->bounds;
    m->snapshot = [bounds](const SnapshotOptions&) {
        BaseSnapshot s;
        s.kind = BaseSnapshot::Kind::Colour;
        s.background = std::string(kNoMapBackground);
        s.bounds = bounds;
        return s;
    };
    return m;
}

BaseMapPtr trainingAreaMap() {
    const training::BaseMapFields f = training::baseMapFields();
    auto m = std::make_shared<BaseMap>();
    m->name = f.name;
    m->style = f.style ? *f.style : json::Value();
    m->bounds = f.bounds;
    m->maxZoom = f.maxZoom;
    m->attribution = f.attribution;
    m->formatter = f.formatter;
    EdgeGridLabels g;
    for (const auto& e : f.grid.eastings) g.eastings.push_back({e.lon, e.label});
    for (const auto& n : f.grid.northings) g.northings.push_back({n.lat, n.label});
    g.colour = f.grid.colour;
    g.width = f.grid.width;
    m->grid = std::move(g);
    m->elevation = std::make_shared<TrainingAreaElevation>();
    if (f.search) {
        auto search = f.search;
        m->search = [search](std::string_view text) {
            std::vector<PlaceResult> out;
            for (const auto& r : search(text)) out.push_back({r.name, r.detail, r.at, r.zoom});
            return out;
        };
    }
    if (f.snapshot) {
        auto snap = f.snapshot;
        // The picture is fetched when a snapshot is asked for, not when the map opens, and its
        // size is the training area's own whatever the options say.
        m->snapshot = [snap](const SnapshotOptions&) {
            const training::Picture& p = snap();
            BaseSnapshot s;
            s.kind = BaseSnapshot::Kind::Svg;
            s.svg = p.svg;
            s.background = p.background;
            s.width = training::kWidth;
            s.height = training::kHeight;
            s.bounds = p.bounds;
            EdgeGridLabels g;
            for (const auto& e : p.grid.eastings) g.eastings.push_back({e.lon, e.label});
            for (const auto& n : p.grid.northings) g.northings.push_back({n.lat, n.label});
            g.colour = p.grid.colour;
            g.width = p.grid.width;
            s.grid = std::move(g);
            for (const auto& l : p.labels)
                s.labels.push_back(
                    {l.at, l.text, l.style.size, l.style.weight, l.style.colour, l.style.italic, l.rot.value_or(0), l.dot});
            return s;
        };
    }
    return m;
}

void registerTrainingAreaKind(BaseMapKindRegistry& registry) {
    registry.registerKind(
        {"training-area", std::string(training::kName), [](const json::Value&, const board::Board&, OpenDone done) {
             done({trainingAreaMap(), {}});
         }});
}

}  // namespace corvane::map
