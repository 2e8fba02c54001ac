// The Darv Pack viewer's program side: the board UI's own camera, phase playback, mark overlay,
// key and read-out, compiled by em++ into the viewer script. The page's hand-written interface
// (viewer.js) calls the dv_* functions with plain values and JSON texts and draws what they
// answer; this side never touches the page.

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "board/board.h"
#include "board/darv_ops.h"
#include "brief/darv_pack.h"
#include "brief/playback.h"
#include "core/json_write.h"
#include "graphics/display_list.h"
#include "graphics/marks.h"
#include "graphics/svg_writer.h"
#include "map/grid_lines.h"
#include "map/view/camera.h"
#include "map/view/mark_overlay_model.h"
#include "map/view/zoom_levels.h"
#include "symbols/sidc.h"

using namespace corvane;

// The page redraws when playback moves on its own (timers, transitions).
EM_JS(void, dv_notify_changed, (), {
    if (Module["onChange"]) Module["onChange"]();
});

namespace {

class PageClock final : public board::Clock {
public:
    std::chrono::system_clock::time_point wallNow() override { return std::chrono::system_clock::now(); }
    // The browser's clock gives fractions of a millisecond; the cast drops them.
    std::int64_t monotonicMs() override { return static_cast<std::int64_t>(emscripten_get_now()); }
};

// A one-shot timer on the browser's timeouts. Starting it again replaces the waiting one. The
// browser holds a bare pointer to this object, so the destructor must cancel, or the timeout would
// fire into freed memory.
class PageTimer final : public board::Timer {
public:
    ~PageTimer() override { cancel(); }
    void start(std::int64_t delayMs, std::function<void()> fire) override {
        cancel();
        fire_ = std::move(fire);
        // A negative delay counts as zero, so a moment already past fires as soon as the browser
        // gets to it.
        id_ = emscripten_set_timeout(&PageTimer::ring, static_cast<double>(std::max<std::int64_t>(0, delayMs)), this);
    }
    void cancel() override {
        if (id_) emscripten_clear_timeout(id_);
        id_ = 0;
    }
    bool pending() const override { return id_ != 0; }

private:
    // Zero stands for "nothing waiting"; cancel and pending both rely on it.
    long id_ = 0;
    std::function<void()> fire_;
    static void ring(void* self) {
        auto* t = static_cast<PageTimer*>(self);
        // Cleared before the callback runs, so pending() is already false inside it and a new
        // start() does not try to clear a timeout that has fired.
        t->id_ = 0;
        auto fire = t->fire_;  // the callback may restart this very timer
        if (fire) fire();
    }
};

class PageTimers final : public board::TimerFactory {
public:
    std::unique_ptr<board::Timer> createTimer() override { return std::make_unique<PageTimer>(); }
};

// Everything that belongs to one open pack. The clock and timers are declared before the camera
// and playback that are built on them, so they are destroyed after them. Playback's callbacks hold
// this object's address, so it must stay where it was allocated.
struct Viewer {
    brief::Pack pack;
    board::Board shown;  // the pack's board with this viewing's darv switches
    std::unique_ptr<brief::PackSymbols> symbols;
    map::BaseMap base;
    PageClock clock;
    PageTimers timers;
    std::unique_ptr<map::CameraController> camera;
    std::unique_ptr<brief::PhasePlayback> playback;
    // The id of the phase on show, empty when the board has no phases. Playback reads and writes
    // it through its host callbacks.
    std::string phase;
    // Keeps the marks of the last dv_frame, and dv_hit searches those.
    map::MarkOverlayModel overlay;
    std::vector<std::string> selection;  // the mark pressed last
    bool reducedMotion = false;          // the browser asks for less motion
    // Zero until the page has reported a size; dv_size tells its first call by this.
    double width = 0, height = 0;
};

std::unique_ptr<Viewer> viewer;
std::string answer;  // the text a dv_* function hands back, valid until the next call

// Moving the text into the global keeps the pointer good after the caller's locals are gone. The
// page has to copy it before it calls again, as the next answer overwrites it.
const char* give(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

const char* give(const json::Value& v) { return give(json::write(v)); }

json::Value phasesJson(const board::Board& b) {
    json::Array out;
    for (const json::Value& p : board::BoardView(b).phases()) {
        const board::PhaseView v(p);
        out.push_back(
            json::Value::object({{"id", std::string(v.id())}, {"name", std::string(v.name())}, {"note", std::string(v.note())}}));
    }
    return json::Value::array(std::move(out));
}

json::Value darvsJson(const board::Board& b) {
    // Top of the stack first, as the darvs menu lists them.
    json::Array out;
    const json::List darvs = board::BoardView(b).darvs();
    // The test comes before the decrement, so with three darvs the body sees 2, 1, 0, and an empty
    // list ends at once without the unsigned index wrapping.
    for (std::size_t i = darvs.size(); i-- > 0;) {
        const board::DarvView d(darvs[i]);
        out.push_back(json::Value::object({{"id", std::string(d.id())}, {"name", std::string(d.name())}, {"on", d.on()}}));
    }
    return json::Value::array(std::move(out));
}

// Draws the snapshot's grid and labels in view pixels for one projection, so it has to run again
// whenever the camera moves. The bounds are read as west, south, east, north.
graphics::DisplayList baseExtras(const Viewer& v, const map::Projection& p) {
    graphics::DisplayList out;
    const map::BaseSnapshot& s = v.pack.base;
    if (s.grid) {
        graphics::PathData d;
        const geo::Bounds& b = s.bounds;
        // Each easting is a straight line from the north edge to the south edge at one longitude;
        // each northing runs from the west edge to the east edge at one latitude.
        for (const auto& e : s.grid->eastings) {
            d.moveTo(p.project({e.lon, b[3]}));
            d.lineTo(p.project({e.lon, b[1]}));
        }
        for (const auto& n : s.grid->northings) {
            d.moveTo(p.project({b[0], n.lat}));
            d.lineTo(p.project({b[2], n.lat}));
        }
        graphics::PathStyle st;
        st.stroke = graphics::checkedColour(s.grid->colour, "#b9c8e2");
        // A width of zero or less, or of 20 and more, gives way to 0.9. So does a NaN, because it
        // fails both comparisons.
        st.strokeWidth = s.grid->width > 0 && s.grid->width < 20 ? s.grid->width : 0.9;
        out.path(std::move(d), st);
    }
    for (const auto& l : s.labels) {
        const geo::Point at = p.project(l.at);
        graphics::TextStyle ts;
        ts.size = l.size;
        ts.weight = l.weight;
        ts.fill = graphics::checkedColour(l.colour, "#55565c");
        ts.halo = 3;
        ts.rot = std::isfinite(l.rot) ? l.rot : 0;
        // A dotted label moves right by 5 pixels plus a share that grows with its length and size:
        // four bytes at size 11 give 5 + 3.1 * 4 = 17.4. Without a dot the text stands on the
        // point itself.
        if (l.dot) {
            graphics::PathData dot;
            dot.circle(at, 1.8);
            graphics::PathStyle ds;
            ds.fill = ts.fill;
            out.path(std::move(dot), ds);
            // A spot height's text stands beside its dot.
            out.text({at[0] + 5 + 3.1 * static_cast<double>(l.text.size()) * l.size / 11, at[1]}, l.text, ts);
        } else {
            out.text(at, l.text, ts);
        }
    }
    return out;
}

void onChanged() { dv_notify_changed(); }

// A picture drawn as an image cannot load the program's font: name the nearest ones after it.
std::string withFontFallback(std::string svg) {
    static const std::string from = " font-family=\"Geist\"", to = " font-family=\"Geist, 'Liberation Sans', Arial, sans-serif\"";
    // The search goes on behind the text just put in. The new text does not contain the old one,
    // since a comma and not a quote follows the name, so a second run would change nothing.
    for (auto at = svg.find(from); at != std::string::npos; at = svg.find(from, at + to.size())) svg.replace(at, from.size(), to);
    return svg;
}

// Gathers the key from the board as now shown: one row for each unit code with its count, each
// graphic type once, and one line for all freehand ink. The rows are then split by side and sorted
// by title.
json::Value keyJson(const Viewer& v) {
    struct Row {
        std::string sidc, title, does, symbol;
        int count = 0;
        char side = 'U';
    };
    std::vector<Row> rows;
    // Maps a code to its row's index, not its address, because rows may move its elements as it
    // grows.
    std::map<std::string, std::size_t> byCode;
    std::vector<std::string> types;
    bool ink = false;
    for (const json::Value& item : board::BoardView(v.shown).items()) {
        const board::ItemView view(item);
        const json::Value* darv = board::findDarv(v.shown, view.darv());
        // Items on a darv that is switched off, or whose darv is not found, stay out of the key
        // and its counts.
        if (!darv || !board::DarvView(*darv).on()) continue;
        if (board::isUnit(item)) {
            const std::string code(board::UnitView(item).sidc());
            // Codes are compared as whole texts: three units with the same code make one row with
            // count 3, while a code that differs in one character gets its own row.
            if (auto it = byCode.find(code); it != byCode.end()) {
                ++rows[it->second].count;
                continue;
            }
            const symbols::ReadingGuide g = brief::packExplanation(v.pack, code, "");
            const auto rough = symbols::roughReadSidc(code);
            // Only the code is set, so the row's picture shows nothing that belongs to the one
            // unit that happened to come first.
            symbols::UnitSymbolInput bare;
            bare.sidc = code;
            byCode.emplace(code, rows.size());
            rows.push_back({code, g.title, g.does, v.symbols->unitPicture(bare).svg, 1, rough ? rough->side : 'U'});
        } else if (board::isGraphic(item)) {
            const std::string type(board::GraphicView(item).type());
            // Types keep the order in which they first appear. One without a record is dropped
            // here, which is why the loop over types below can use the record without a null
            // check.
            if (std::find(types.begin(), types.end(), type) == types.end() && graphics::graphicType(type)) types.push_back(type);
        } else if (board::isInk(item)) {
            ink = true;
        }
    }
    json::Array sides;
    static const std::pair<char, const char*> order[] = {{'F', "Friendly"}, {'H', "Enemy"}, {'N', "Neutral"}, {'U', "Unknown"}};
    for (const auto& [side, heading] : order) {
        // Pointers into rows are good here because nothing is added to it any more.
        std::vector<const Row*> of;
        for (const Row& r : rows)
            if (r.side == side) of.push_back(&r);
        if (of.empty()) continue;
        // Stable, so rows with equal titles keep the order in which the board brought them.
        std::stable_sort(of.begin(), of.end(), [](const Row* a, const Row* b) { return a->title < b->title; });
        json::Array list;
        for (const Row* r : of)
            list.push_back(json::Value::object(
                {{"sidc", r->sidc}, {"title", r->title}, {"does", r->does}, {"count", r->count}, {"svg", r->symbol}}));
        sides.push_back(json::Value::object({{"heading", heading}, {"rows", json::Value::array(std::move(list))}}));
    }
    json::Array measures;
    for (const std::string& type : types) {
        const graphics::TypeRecord* t = graphics::graphicType(type);
        measures.push_back(json::Value::object({{"name", t->name}, {"description", t->description}}));
    }
    if (ink)
        measures.push_back(json::Value::object(
            {{"name", "Chinagraph"}, {"description", "Freehand marks drawn on the darv, like a chinagraph pencil on talc."}}));
    // Has to be worked out before the return, which moves both arrays away.
    const bool empty = sides.empty() && measures.empty();
    return json::Value::object(
        {{"intro", empty ? "Nothing on the visible darvs yet." : "Every symbol on the visible darvs, in plain words."},
         {"sides", json::Value::array(std::move(sides))},
         {"measures", json::Value::array(std::move(measures))}});
}

}  // namespace

extern "C" {

// Reads a pack. Answers the page's first facts as JSON, or an empty text when the pack cannot be
// read (the page then shows that sentence and nothing else).
EMSCRIPTEN_KEEPALIVE const char* dv_open(const char* text) {
    // The old pack goes first, so after a failed read no viewer is left and the other dv_*
    // functions do nothing or answer an empty text.
    viewer.reset();
    auto pack = brief::readPack(text ? std::string_view(text) : std::string_view());
    if (!pack) return give(std::string());
    auto v = std::make_unique<Viewer>();
    v->pack = std::move(*pack);
    // A copy: the darv switches replace this board, while the pack's own stays as it was read.
    v->shown = v->pack.board;
    v->symbols = std::make_unique<brief::PackSymbols>(v->pack.symbols);
    v->base = brief::viewerBaseMap(v->pack);
    v->camera = std::make_unique<map::CameraController>(v->clock);
    v->camera->setBaseMap(v->base);
    const json::List phases = board::BoardView(v->shown).phases();
    // Opens on the pack's phase if the board has it, otherwise on the first phase, and on an empty
    // id when there are none.
    v->phase = board::phaseIndex(v->shown, v->pack.phase) >= 0 ? v->pack.phase
               : phases.empty()                                ? std::string()
                                                               : std::string(board::PhaseView(phases[0]).id());
    brief::PlaybackHost host;
    // The callbacks need the Viewer itself, not the local pointer. Moving v into the global below
    // changes the owner but not the address, and playback dies with the Viewer it points to.
    Viewer* raw = v.get();
    host.board = [raw] { return raw->shown; };
    host.currentPhase = [raw] { return raw->phase; };
    host.setCurrentPhase = [raw](const std::string& id) { raw->phase = id; };
    host.reducedMotion = [raw] { return raw->reducedMotion; };
    host.changed = onChanged;
    v->playback = std::make_unique<brief::PhasePlayback>(v->clock, v->timers, std::move(host));
    // Set only when all parts are built, so no other call can meet a half-made viewer.
    viewer = std::move(v);
    const board::BoardView view(viewer->shown);
    const map::BaseSnapshot& s = viewer->pack.base;
    json::Object base{{"kind", s.kind == map::BaseSnapshot::Kind::Svg     ? "vector"
                               : s.kind == map::BaseSnapshot::Kind::Image ? "image"
                                                                          : "colour"},
                      {"background", graphics::checkedColour(s.background, "#eceef1")}};
    json::Value marking;
    // A marking without text counts as none, and the value then stays as it was default-built.
    if (const auto m = view.marking(); m && !m->text().empty())
        marking = json::Value::object(
            {{"text", std::string(m->text())}, {"colour", graphics::checkedColour(m->colour().value_or("#c8372d"), "#c8372d")}});
    return give(json::Value::object({{"title", std::string(view.title())},
                                     {"marking", marking},
                                     {"sub", std::string(view.sub())},
                                     {"mapName", viewer->pack.mapName},
                                     {"attribution", s.attribution},
                                     {"brief", viewer->pack.brief},
                                     {"base", json::Value::object(std::move(base))},
                                     {"phases", phasesJson(viewer->shown)},
                                     {"darvs", darvsJson(viewer->shown)}}));
}

EMSCRIPTEN_KEEPALIVE void dv_size(double width, double height) {
    if (!viewer) return;
    // The first size sets up the view and later ones go to resized. If the page first reports a
    // width of zero, its next call still counts as the first.
    const bool first = viewer->width <= 0;
    viewer->width = width;
    viewer->height = height;
    if (first) viewer->camera->setViewSize(width, height);
    else viewer->camera->resized(width, height);
}

// Like the other camera calls below, this does nothing before a pack is open. The camera is not
// given onChanged, so the page has to ask for a new dv_frame itself.
EMSCRIPTEN_KEEPALIVE void dv_pan(double dx, double dy) {
    if (viewer) viewer->camera->panBy(dx, dy);
}
EMSCRIPTEN_KEEPALIVE void dv_zoom(double factor, double x, double y) {
    if (viewer) viewer->camera->zoomBy(factor, geo::Point{x, y});
}
EMSCRIPTEN_KEEPALIVE void dv_zoom_centre(double factor) {
    if (viewer) viewer->camera->zoomBy(factor);
}
EMSCRIPTEN_KEEPALIVE void dv_fit() {
    if (viewer) viewer->camera->fit();
}

// The frame: the marks over the snapshot's grid and labels as one SVG picture in view pixels,
// where the snapshot picture goes, and the state of the bars.
EMSCRIPTEN_KEEPALIVE const char* dv_frame() {
    if (!viewer) return give(std::string());
    // May be empty even with a pack open; the answer is then an empty text, and the page has to
    // expect it.
    auto p = viewer->camera->projection();
    if (!p) return give(std::string());
    Viewer& v = *viewer;
    // Put in first so that the marks added below are painted over the grid and labels.
    graphics::DisplayList all = baseExtras(v, *p);
    map::OverlayInput in;
    in.board = v.shown;
    in.phase = v.phase;
    // While a transition runs, the overlay is told the phase being left as well as the current
    // one; otherwise those fields keep their defaults.
    if (const auto& t = v.playback->transition()) {
        in.leavingPhase = t->from;
        in.transition = t->t;
    }
    in.projection = *p;
    in.symbols = v.symbols.get();
    in.selection = v.selection;
    // Has to come before nodes() is read. It also settles what dv_hit can find until the next
    // frame.
    v.overlay.update(in);
    for (const map::OverlayNode& n : v.overlay.nodes()) {
        // A copy, because group() takes the list over while the overlay keeps its own for later
        // hits.
        graphics::DisplayList node = n.picture;
        all.group(std::move(node), n.opacity);
    }
    // The page gets the picture's place as a corner and a size: corners at (100, 50) and (500,
    // 350) give [100, 50, 400, 300].
    const geo::Point nw = p->project({v.pack.base.bounds[0], v.pack.base.bounds[3]});
    const geo::Point se = p->project({v.pack.base.bounds[2], v.pack.base.bounds[1]});
    const geo::ScaleBar bar = geo::scaleBar(p->metresPerPixel());
    const map::CameraLimits limits = v.camera->limits();
    // phaseIndex is negative when the id is not on the board, as with a board without phases; the
    // page gets 0 instead.
    const int index = std::max(0, board::phaseIndex(v.shown, v.phase));
    // The margin of 1e-6 in the two zoom tests keeps a rounding error from reporting room to zoom
    // when the camera already stands at its limit.
    return give(json::Value::object({
        {"svg", withFontFallback(graphics::svgDocument(all, p->width(), p->height()))},
        {"base", json::Value::array({nw[0], nw[1], se[0] - nw[0], se[1] - nw[1]})},
        {"scale", json::Value::object({{"pixels", bar.pixels}, {"label", bar.label}})},
        {"zoom", map::relativeZoomLabel(p->zoom() - v.camera->fitZoom())},
        {"canZoomIn", p->zoom() < limits.maxZoom - 1e-6},
        {"canZoomOut", p->zoom() > limits.minZoom + 1e-6},
        {"fitted", v.camera->fitted()},
        {"phase", index},
        {"playing", v.playback->playing()},
        {"brief", v.playback->briefMode()},
        {"moving", v.playback->transition().has_value()},
    }));
}

// The position under a view point (the centre when x is negative), as the read-out writes it.
EMSCRIPTEN_KEEPALIVE const char* dv_readout(double x, double y) {
    if (!viewer) return give(std::string());
    auto p = viewer->camera->projection();
    if (!p) return give(std::string());
    const geo::Position at = x < 0 ? p->centre() : p->unproject({x, y});
    return give(map::readout(viewer->base.formatter, "latlon", at).text);
}

// A position in view pixels, as [x, y].
EMSCRIPTEN_KEEPALIVE const char* dv_project(double lon, double lat) {
    if (!viewer) return give(std::string());
    auto p = viewer->camera->projection();
    if (!p) return give(std::string());
    const geo::Point at = p->project({lon, lat});
    return give(json::Value::array({at[0], at[1]}));
}

// The mark under a view point: {id, title, detail}, or an empty text.
EMSCRIPTEN_KEEPALIVE const char* dv_hit(double x, double y) {
    if (!viewer) return give(std::string());
    map::HitOptions o;
    const auto hit = viewer->overlay.hitAt({x, y}, o);
    if (!hit) return give(std::string());
    // The overlay holds the marks of the last frame, so the item is looked up again in the present
    // board; a miss answers an empty text.
    const json::Value* item = board::findItem(viewer->shown, hit->itemId);
    if (!item) return give(std::string());
    const graphics::MarkKind* kind = graphics::markKind(board::ItemView(*item).kind());
    if (!kind) return give(std::string());
    const json::Value* darv = board::findDarv(viewer->shown, board::ItemView(*item).darv());
    const graphics::Description d = kind->describe(*item, darv ? board::DarvView(*darv).name() : std::string_view("the board"));
    json::Object o2{{"id", hit->itemId}, {"title", d.title}, {"detail", d.detail}};
    if (board::isUnit(*item)) {
        const board::UnitView u(*item);
        // The designation goes in here because one unit is meant; the key passes an empty one, as
        // its row stands for all units with that code.
        const symbols::ReadingGuide g = brief::packExplanation(viewer->pack, u.sidc(), u.designation());
        json::Array parts;
        for (const auto& r : g.parts)
            parts.push_back(json::Value::object({{"key", r.key}, {"value", r.value}, {"meaning", r.meaning}}));
        // Only units get a guide, so the page has to allow for its absence.
        o2.push_back({"guide", json::Value::object(
                                   {{"title", g.title}, {"does", g.does}, {"parts", json::Value::array(std::move(parts))}})});
    }
    return give(json::Value::object(std::move(o2)));
}

// Selects the mark with this id (none for an empty id); the overlay draws its highlight.
EMSCRIPTEN_KEEPALIVE void dv_select(const char* id) {
    if (!viewer) return;
    // Cleared first, so at most one mark is selected. The highlight appears with the next
    // dv_frame.
    viewer->selection.clear();
    if (id && *id) viewer->selection.push_back(id);
}
EMSCRIPTEN_KEEPALIVE void dv_reduce_motion(int on) {
    // Playback asks for this flag through its host callback, so a change needs no new playback
    // object.
    if (viewer) viewer->reducedMotion = on != 0;
}

// The phase is not set here: playback writes it through setCurrentPhase and reports through the
// changed callback.
EMSCRIPTEN_KEEPALIVE void dv_goto(int index) {
    if (viewer) viewer->playback->goTo(static_cast<long long>(index));
}
EMSCRIPTEN_KEEPALIVE void dv_step(int delta) {
    if (viewer) viewer->playback->step(delta);
}
EMSCRIPTEN_KEEPALIVE void dv_toggle_play() {
    if (viewer) viewer->playback->togglePlay();
}
EMSCRIPTEN_KEEPALIVE void dv_brief(int on) {
    if (viewer) viewer->playback->setBriefMode(on != 0);
}

// Switches a darv on or off for this viewing; answers the darvs as the menu lists them.
EMSCRIPTEN_KEEPALIVE const char* dv_toggle_darv(const char* id) {
    if (!viewer || !id) return give(std::string());
    // The whole board is replaced. Playback's host reads it afresh at each call and dv_frame
    // copies it, so neither keeps the old switches.
    viewer->shown = board::setDarvShown(viewer->shown, id);
    return give(darvsJson(viewer->shown));
}

EMSCRIPTEN_KEEPALIVE const char* dv_key() {
    if (!viewer) return give(std::string());
    // Built anew from the shown board on each call, so the page should ask again after it has
    // switched a darv.
    return give(keyJson(*viewer));
}

}  // extern "C"

// Nothing runs at start; the page drives the program through the dv_* functions.
int main() { return 0; }
