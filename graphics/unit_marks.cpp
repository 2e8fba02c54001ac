/*
 * Turns a unit record into drawing instructions for one picture of the map. The central step is
 * place(), which finds the position for the phase, picks the level of detail, fetches the symbol
 * and works out its box. Drawing, hit testing and highlighting all start from that result, so they
 * agree on where the unit is. The movement trail is worked out separately from the projected ends
 * of the move. Apart from the optional title function, the kind holds no state, and everything
 * else comes from the item and the render context.
 */
#include "graphics/unit_marks.h"

#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "graphics/vec.h"
#include "symbols/catalogue.h"
#include "symbols/explain.h"

namespace corvane::graphics {

namespace {

// Rounds to the nearest multiple of `unit`: 12.34 with unit 0.1 gives 12.3.
double round(double v, double unit) { return std::round(v / unit) * unit; }

bool isSelected(const RenderContext& ctx, std::string_view id) {
    // An item without an id never counts as selected, even if the selection were to hold an empty
    // string.
    if (!ctx.selection || id.empty()) return false;
    return std::find(ctx.selection->begin(), ctx.selection->end(), id) != ctx.selection->end();
}

// A transition needs both a phase being left and progress below 1; at exactly 1 the unit is placed
// by its phase as usual.
bool animating(const RenderContext& ctx) { return !ctx.leavingPhase.empty() && ctx.transition < 1; }

symbols::SymbolPicture toSymbolPicture(const SymbolPicture& p) {
    symbols::SymbolPicture out;
    out.svg = p.svg;
    out.width = p.width;
    out.height = p.height;
    out.ax = p.ax;
    out.ay = p.ay;
    out.svgHash = p.svgHash;
    return out;
}

// The first position the unit has in any phase, in the order its entries are written.
std::optional<Position> firstPosition(const json::Value& unit) {
    const json::Value& pos = unit.get("pos");
    if (!pos.isObject()) return std::nullopt;
    // Entries that do not read as a position are passed over, so one bad entry does not hide a
    // later good one.
    for (const auto& [phase, value] : pos.asObject())
        if (auto p = board::positionOf(value)) return p;
    return std::nullopt;
}

}  // namespace

symbols::UnitSymbolInput unitSymbolInput(const json::Value& unit) {
    const board::UnitView u(unit);
    symbols::UnitSymbolInput in;
    in.sidc = std::string(u.sidc());
    in.designation = std::string(u.designation());
    in.higher = std::string(u.higher());
    const json::Value& mods = u.mods();
    if (mods.isObject()) {
        for (const auto& [key, value] : mods.asObject()) {
            if (!symbols::isModifierOptionKey(key)) continue;
            // Texts go through capText before they reach the symbol input. A value that is neither
            // text nor a finite number is dropped.
            if (value.isString()) in.mods.emplace_back(key, symbols::capText(value.asString()));
            else if (auto n = value.number(); n && std::isfinite(*n)) in.mods.emplace_back(key, *n);
        }
    }
    return in;
}

// Draws a ring at the start, a dotted line and an open arrowhead that stops r short of the end,
// leaving room for the symbol there. With a = (0, 0), b = (100, 0) and scale 1, r is 30, the tip c
// is (70, 0), the dots end at u = (61, 0) and the head runs (61, 6), (70, 0), (61, -6).
std::optional<DisplayList> unitTrail(const Point& a, const Point& b, double scale) {
    const double r = 30 * scale;
    const double d = vlen(b - a);
    // Written as a negated comparison so that a NaN distance, from a point that did not project,
    // is refused too.
    if (!(d >= r)) return std::nullopt;
    const Point dir = unit(b - a);
    const Point c = b - dir * r;
    const Point u = c - dir * 9;
    const Point p = perp(dir) * 6;
    DisplayList out;
    const std::string colour(kTrailColour);
    PathData ring;
    ring.circle(a, 4);
    PathStyle rs;
    rs.stroke = colour;
    rs.strokeWidth = 1.4;
    out.path(std::move(ring), std::move(rs));
    PathStyle dots;
    dots.stroke = colour;
    dots.strokeWidth = 2;
    // Dashes this short with round caps show as dots about as wide as the stroke.
    dots.dash = {0.1, 5};
    dots.cap = Cap::Round;
    out.polyline({a, u}, false, std::move(dots));
    PathStyle head;
    head.stroke = colour;
    head.strokeWidth = 1.6;
    head.join = Join::Round;
    out.polyline({u + p, c, u - p}, false, std::move(head));
    return out;
}

std::optional<UnitPlacement> UnitMarkKind::place(const json::Value& item, const RenderContext& ctx) const {
    // Nothing can be placed without a projection. The other early returns cover a unit with no
    // position in the phase and a projected point that is not finite.
    if (!ctx.projection) return std::nullopt;
    std::optional<Position> at;
    double opacity = 1;
    if (ctx.board) {
        const board::Board b(*ctx.board);
        if (animating(ctx)) {
            // During a transition both the position and the opacity come from the tween between
            // the phase being left and the current one.
            const auto tween = board::tweenPosition(b, item, ctx.leavingPhase, ctx.phase, ctx.transition);
            if (!tween) return std::nullopt;
            at = tween->at;
            opacity = tween->opacity;
        } else {
            at = board::resolvePosition(b, item, ctx.phase);
        }
    } else {
        // A picture drawn without a board (a single mark): its first position.
        at = firstPosition(item);
    }
    if (!at) return std::nullopt;

    // Being selected can change the level of detail, so the same unit may get another picture and
    // size once it is selected.
    const symbols::LevelOfDetail lod =
        symbols::levelOfDetailFor(symbols::levelOfDetail(ctx.metresPerPixel), isSelected(ctx, board::ItemView(item).id()));
    const symbols::UnitSymbolInput input = symbols::atLevel(unitSymbolInput(item), lod.level);
    UnitPlacement out;
    out.picture = ctx.symbols ? toSymbolPicture(ctx.symbols->unitPicture(input)) : symbols::placeholderPicture();
    // The negated tests also catch NaN sizes; the placeholder keeps the box from being empty when
    // the source gives an unusable picture.
    if (!(out.picture.width > 0) || !(out.picture.height > 0)) out.picture = symbols::placeholderPicture();
    const Point v = ctx.projection->project(*at);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return std::nullopt;
    // Rounded as the picture's transform writes them, so box, hit test and drawing agree.
    out.at = {round(v[0], 0.1), round(v[1], 0.1)};
    out.scale = round(ctx.scale * lod.factor, 0.001);
    out.picture.ax = round(out.picture.ax, 0.01);
    out.picture.ay = round(out.picture.ay, 0.01);
    out.opacity = opacity;
    // The anchor (ax, ay) is in picture units and lands on `at`. With at x = 100, ax = 20 and
    // scale 0.5 the box starts at x = 90. This must follow the rounding above, or the box would
    // drift from the drawing.
    out.x = out.at[0] - out.picture.ax * out.scale;
    out.y = out.at[1] - out.picture.ay * out.scale;
    out.w = out.picture.width * out.scale;
    out.h = out.picture.height * out.scale;
    return out;
}

std::optional<DisplayList> UnitMarkKind::render(const json::Value& item, const RenderContext& ctx) const {
    const auto placed = place(item, ctx);
    if (!placed) return std::nullopt;
    Embedded e;
    e.svg = placed->picture.svg;
    e.width = placed->picture.width;
    e.height = placed->picture.height;
    e.x = placed->at[0];
    e.y = placed->at[1];
    e.scale = placed->scale;
    e.ax = placed->picture.ax;
    e.ay = placed->picture.ay;
    e.svgHash = placed->picture.svgHash;
    DisplayList out;
    out.picture(std::move(e), placed->opacity);
    return out;
}

std::vector<MarkExtra> UnitMarkKind::extras(const json::Value& item, const RenderContext& ctx) const {
    // While a transition runs the unit itself is moving, so no trail is given.
    if (!ctx.board || !ctx.projection || animating(ctx)) return {};
    const board::Board b(*ctx.board);
    const auto move = board::phaseMovement(b, item, ctx.phase);
    if (!move) return {};
    auto trail = unitTrail(ctx.projection->project(move->from), ctx.projection->project(move->to), ctx.scale);
    if (!trail) return {};
    return {MarkExtra{"trail", kTrailLayer, std::move(*trail), kTrailOpacity}};
}

// The box is widened by half the tolerance on each side. A hit returns the distance to the box's
// centre, so where units overlap a caller can prefer the nearest one.
std::optional<double> UnitMarkKind::hitTest(const json::Value& item, const Point& p, double tolerance,
                                            const RenderContext& ctx) const {
    const auto placed = place(item, ctx);
    if (!placed) return std::nullopt;
    const double g = tolerance / 2;
    if (p[0] < placed->x - g || p[0] > placed->x + placed->w + g || p[1] < placed->y - g || p[1] > placed->y + placed->h + g)
        return std::nullopt;
    return std::hypot(p[0] - (placed->x + placed->w / 2), p[1] - (placed->y + placed->h / 2));
}

DisplayList UnitMarkKind::highlight(const json::Value& item, const RenderContext& ctx) const {
    DisplayList out;
    const auto placed = place(item, ctx);
    if (!placed) return out;
    PathData d;
    // The frame stands 5 pixels outside the box on every side, hence 10 more in width and height.
    d.roundedRect(placed->x - 5, placed->y - 5, placed->w + 10, placed->h + 10, 8);
    PathStyle s;
    s.fill = "rgba(47,98,217,.05)";
    s.stroke = std::string(kSelectColour);
    s.strokeWidth = 1.5;
    out.path(std::move(d), std::move(s));
    return out;
}

// Without a title function set, the current catalogue is read in the App6 standard.
std::string UnitMarkKind::symbolTitle(std::string_view sidc) const {
    return title_ ? title_(sidc) : symbols::symbolTitle(sidc, symbols::currentCatalogue().get(), symbols::Standard::App6);
}

Description UnitMarkKind::describe(const json::Value& item, std::string_view) const {
    const board::UnitView u(item);
    const std::string title = symbolTitle(u.sidc());
    Description d;
    d.title = u.designation().empty() ? title : std::string(u.designation()) + " \u00b7 " + title;
    d.detail = std::string(u.higher());
    return d;
}

std::optional<Position> UnitMarkKind::anchor(const json::Value& item) const { return firstPosition(item); }

std::optional<Position> UnitMarkKind::anchorInPhase(const json::Value& item, const json::Value& board,
                                                    std::string_view phase) const {
    // A unit with no position in the phase still gets an anchor if any phase has one.
    if (auto p = board::resolvePosition(board::Board(board), item, phase)) return p;
    return firstPosition(item);
}

UnitMarkKind& unitMarkKind() {
    static UnitMarkKind kind;
    return kind;
}

}  // namespace corvane::graphics
