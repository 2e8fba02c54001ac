/*
 * Turns overlay marks into a board. MarkList holds the marks and enforces the limits as they come;
 * boardFromMarks then makes one darv per distinct layer name and tries each mark as a unit, a
 * range ring, a known tactical graphic and last a plain label, line or polygon. Each add call
 * returns a board that replaces the one before, so the items build up in mark order. Marks without
 * points are passed over.
 */
#include "brief/exchange_board.h"

#include <algorithm>

#include "board/item_ops.h"
#include "brief/exchange_text.h"
#include "graphics/catalogue.h"
#include "symbols/sidc.h"

namespace corvane::exchange {

namespace bd = corvane::board;
using json::Value;

// The 5,000th mark passes and the 5,001st throws.
void MarkList::countMark() {
    if (++counted_ > kMaxOverlayMarks) throw ExchangeError(std::string(kLimitMessage));
}

// Only points are counted here, over all marks together, so the caller must have called countMark
// for this mark first. A total of exactly 100,000 passes.
void MarkList::add(OverlayMark mark) {
    points_ += mark.pts.size();
    if (points_ > kMaxOverlayPoints) throw ExchangeError(std::string(kLimitMessage));
    marks_.push_back(std::move(mark));
}

// The limits themselves are valid, so 180 and -90 pass. Text that is no number gets the same
// message as a value out of range.
geo::Position checkedPosition(std::string_view lon, std::string_view lat) {
    const auto x = parseDecimal(lon);
    const auto y = parseDecimal(lat);
    if (!x || !y || *x < -180 || *x > 180 || *y < -90 || *y > 90)
        throw ExchangeError("A mark has invalid longitude or latitude.");
    return {*x, *y};
}

namespace {

const char* const kNoMarks = "No supported marks found in this overlay.";

// The control flag marks a control measure's code, which keeps a single point from becoming a
// unit.
struct Code {
    std::string text;  // normalised, or empty when dropped
    bool control = false;
};

// Trims and raises a to z to capitals, then accepts either a letter code or a number code.
// Anything else comes back empty, and the mark is treated as having no code.
Code normalisedCode(std::string_view raw) {
    std::string c = symbols::trimmed(raw);
    std::transform(c.begin(), c.end(), c.begin(),
                   [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; });
    Code out;
    if (symbols::isLetterSidc(c)) out.text = symbols::normaliseLetterSidc(c);
    else if (symbols::isNumberSidc(c)) out.text = c;
    if (out.text.empty()) return out;
    // A letter code counts as a control measure when it starts with G, a number code when its
    // fifth and sixth digits are 25, as in "100325...".
    out.control = out.text[0] == 'G' || (symbols::isNumberSidc(out.text) && out.text.substr(4, 2) == "25");
    return out;
}

// Rules outside the open-ended ones need exactly the number of points that ruleInfo gives.
bool ruleFits(graphics::Rule rule, std::size_t n) {
    switch (rule) {
        case graphics::Rule::Point: return n == 1;
        case graphics::Rule::Line: return n >= 2;
        case graphics::Rule::Area:
        case graphics::Rule::Axis: return n >= 3;
        default: return n == static_cast<std::size_t>(graphics::ruleInfo(rule).points);
    }
}

// The ring A, B, C, A becomes A, B, C. One repeat at most is removed, and a single point stays.
void dropClosingPoint(std::vector<geo::Position>& pts) {
    if (pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
}

}  // namespace

bd::Board boardFromMarks(const std::vector<OverlayMark>& marks, const BuildOptions& options) {
    // The names are collected first because newBoard takes the whole list at once. Both loops skip
    // empty marks and use the same default name, so each later lookup finds its layer.
    std::vector<std::string> layers;
    for (const auto& m : marks) {
        if (m.pts.empty()) continue;
        const std::string layer = m.layer.empty() ? "Overlay" : m.layer;
        if (std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
    }
    if (layers.empty()) throw ExchangeError(kNoMarks);

    bd::NewBoardOptions o;
    o.now = options.now;
    o.title = options.title;
    o.basemap = Value::object({{"kind", "world"}});  // no style: the topographic look
    o.darvs = layers;
    bd::Board board = bd::newBoard(o);
    const std::string phase(bd::PhaseView(bd::BoardView(board).phases()[0]).id());

    long long next = 0;
    for (const auto& m : marks) {
        if (m.pts.empty()) continue;
        const std::string layer = m.layer.empty() ? "Overlay" : m.layer;
        const auto at = std::find(layers.begin(), layers.end(), layer) - layers.begin();
        // Built from the layer's place in the list, so the second layer gives number 2. This
        // relies on newBoard numbering its darvs in list order from 1.
        const std::string darv = bd::numbered("t", at + 1);
        const std::string id = bd::numbered("i", next + 1);
        const std::string name = cutChars(m.name, 500);
        const Code code = normalisedCode(m.sidc);
        const std::size_t before = bd::BoardView(board).items().size();

        // Comes before the radius test, so a single point with a unit code becomes a unit even
        // when it has a radius.
        if (m.pts.size() == 1 && !code.text.empty() && !code.control) {
            bd::NewUnit u;
            u.sidc = code.text;
            u.at = m.pts[0];
            u.id = id;
            u.phase = phase;
            u.darv = darv;
            u.designation = name;
            u.higher = cutChars(m.higher, 500);
            board = bd::addUnit(board, u);
        } else if (m.radius && *m.radius > 0 && *m.radius < kMaxRadius) {
            // A ring uses only the first point as its centre. A radius of zero or less, or of
            // 20,000 km or more, does not get here, and the mark is drawn by its points instead.
            bd::NewGraphic g;
            g.type = "range-ring";
            g.pts = {m.pts[0]};
            g.id = id;
            g.darv = darv;
            g.name = name;
            g.props = Value::object({{"r1", Value(*m.radius)}});
            board = bd::addGraphic(board, g);
        } else {
            // Stays null unless the code leads to a catalogue graphic whose rule fits the points;
            // null means plain drawing below. A letter code counts only when its conversion is
            // exact.
            const graphics::CatalogueEntry* entry = nullptr;
            std::string number;
            if (m.tactical && code.control) {
                if (symbols::isNumberSidc(code.text)) {
                    number = code.text;
                } else if (auto c = symbols::letterToNumberSidc(code.text, options.catalogue); c && c->exact) {
                    number = c->sidc;
                }
                // The entity is digits 11 to 16, so a shorter number is not looked up. The check
                // also covers the reads of number[3] and number[6] further down.
                if (number.size() >= 16) {
                    const std::string entity = number.substr(10, 6);
                    for (const auto& e : graphics::catalogue())
                        if (e.code == entity && e.type != "axis") {
                            entry = &e;
                            break;
                        }
                }
            }
            std::vector<geo::Position> pts = m.pts;
            if (entry) {
                // The last point carries the width and keeps its place while the others turn
                // round: A, B, C, W becomes C, B, A, W.
                if (entry->rule == graphics::Rule::Axis && pts.size() >= 3) {
                    const geo::Position width = pts.back();
                    pts.pop_back();
                    std::reverse(pts.begin(), pts.end());
                    pts.push_back(width);
                }
                if (m.area || entry->rule == graphics::Rule::Area) dropClosingPoint(pts);
                // When the points do not fit the rule, the original ones are restored, so the
                // plain drawing is not reversed or shortened.
                if (!ruleFits(entry->rule, pts.size())) {
                    entry = nullptr;
                    pts = m.pts;
                }
            }
            if (entry) {
                bd::NewGraphic g;
                g.type = entry->type;
                g.pts = pts;
                g.id = id;
                g.darv = darv;
                g.name = name;
                g.props = Value::object(
                    {{"side", number[3] == '6' ? "hostile" : "friendly"}, {"status", number[6] == '1' ? "planned" : "present"}});
                board = bd::addGraphic(board, g);
            } else if (m.pts.size() == 1) {
                bd::NewLabel l;
                // The first text that is not empty is used: the name, then the code, then "Point".
                l.text = !name.empty() ? name : !code.text.empty() ? code.text : "Point";
                l.at = m.pts[0];
                l.id = id;
                l.darv = darv;
                board = bd::addLabel(board, l);
            } else {
                bd::NewGraphic g;
                if (m.area) dropClosingPoint(pts);
                g.type = m.area && pts.size() >= 3 ? "polygon" : "polyline";
                // An area with too few corners becomes a line with its original points. A, B, A
                // loses its last point, has only two left, and is then drawn as A, B, A again.
                if (g.type == "polyline") pts = m.pts;
                g.pts = pts;
                g.id = id;
                g.darv = darv;
                g.name = name;
                board = bd::addGraphic(board, g);
            }
        }
        // An add call may leave the board as it was. The number is then not used up, and the next
        // mark takes the same id.
        if (bd::BoardView(board).items().size() > before) ++next;
    }
    if (bd::BoardView(board).items().empty()) throw ExchangeError(kNoMarks);
    return board;
}

}  // namespace corvane::exchange
