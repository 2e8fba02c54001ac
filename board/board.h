#pragma once
// The board: the one document of the program, a plan drawn over a map. A board is an immutable
// JSON object (see json.h); operations return a new board sharing what they did not change, and
// the very same board when nothing changed. The views below read it without copying; they never
// edit it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "core/timestamp.h"

namespace corvane::board {

using geo::Position;

// A board value. It holds whatever JSON it was given; only boards that came through parseBoard,
// newBoard or the board operations keep the record's rules.
class Board {
public:
    Board() = default;
    explicit Board(json::Value value) : value_(std::move(value)) {}
    const json::Value& value() const noexcept { return value_; }
    // Identity: the very same board value (what the store and drawing test).
    bool sameAs(const Board& other) const noexcept { return value_.sameAs(other.value_); }
    friend bool operator==(const Board& a, const Board& b) noexcept { return a.value_ == b.value_; }

private:
    json::Value value_;
};

// "p3" from "p" and 3: a text with a whole number appended (and an optional tail).
inline std::string numbered(std::string_view head, long long n, std::string_view tail = {}) {
    std::string s(head);
    s += std::to_string(n);
    s += tail;
    return s;
}

// ---- identifiers and new boards -----------------------------------------------------------

// A uniform random fraction in [0, 1).
using RandomSource = std::function<double()>;
// Prefix followed by ten base-36 characters (0-9, a-z). Prefixes: "b" board, "t" darv, "p" phase,
// "i" item, "f" order-of-battle formation.
std::string newId(std::string_view prefix = "i", const RandomSource& random = {});

struct NewBoardOptions {
    Now now;
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> sub;
    std::optional<json::Value> basemap;
    std::vector<std::string> darvs;   // darv names; empty gives the four standard darvs
    std::vector<std::string> phases;  // phase names; empty gives "Phase 0"
    RandomSource random;              // for the board id when none is given
};
Board newBoard(const NewBoardOptions& options = {});

// ---- views ---------------------------------------------------------------------------------

// Reads of a record; a missing or wrong-typed field reads as the default the record gives it.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(json::Value v) : v_(std::move(v)) {}
    const json::Value& value() const noexcept { return v_; }
    const json::Value& get(std::string_view key) const noexcept { return v_.get(key); }
    bool has(std::string_view key) const noexcept { return v_.has(key); }

protected:
    std::string_view text(std::string_view key, std::string_view fallback = {}) const noexcept {
        return v_.get(key).stringOr(fallback);
    }
    std::optional<std::string_view> optText(std::string_view key) const noexcept;
    std::optional<double> optNumber(std::string_view key) const noexcept { return v_.get(key).number(); }
    json::Value v_;
};

// A position value to a position; nothing unless it is a list of two numbers.
std::optional<Position> positionOf(const json::Value& v) noexcept;
// The positions of a point list, skipping entries that are not positions.
std::vector<Position> positionsOf(const json::Value& list);
json::Value positionValue(const Position& p);

class DarvView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view id() const noexcept { return text("id"); }
    std::string_view name() const noexcept { return text("name", "Darv"); }
    bool on() const noexcept { return !get("on").isBool() || get("on").asBool(); }
    bool locked() const noexcept { return get("locked").asBool(); }
    std::optional<double> opacity() const noexcept { return optNumber("opacity"); }
};

class PhaseView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view id() const noexcept { return text("id"); }
    std::string_view name() const noexcept { return text("name", "Phase"); }
    std::string_view note() const noexcept { return text("note"); }
    std::optional<double> offsetMin() const noexcept { return optNumber("offsetMin"); }
};

class BasemapView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view kind() const noexcept { return text("kind"); }
    bool isImage() const noexcept { return kind() == "image"; }
    std::optional<std::string_view> style() const noexcept { return optText("style"); }
    std::string_view src() const noexcept { return text("src"); }
    std::vector<Position> corners() const { return positionsOf(get("corners")); }
    std::optional<std::string_view> name() const noexcept { return optText("name"); }
    std::optional<double> width() const noexcept { return optNumber("width"); }
    std::optional<double> height() const noexcept { return optNumber("height"); }
};

class MapViewView : public RecordView {
public:
    using RecordView::RecordView;
    std::optional<Position> centre() const noexcept { return positionOf(get("centre")); }
    double zoom() const noexcept { return get("zoom").asNumber(); }
    std::optional<double> bearing() const noexcept { return optNumber("bearing"); }
};

class MarkingView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view text() const noexcept { return RecordView::text("text"); }
    std::optional<std::string_view> colour() const noexcept { return optText("colour"); }
};

class ItemView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view id() const noexcept { return text("id"); }
    std::string_view kind() const noexcept { return text("kind"); }
    std::string_view darv() const noexcept { return text("darv"); }
    bool locked() const noexcept { return get("locked").isBool() && get("locked").asBool(); }
    // Phase bounds of graphics, ink and labels; nothing when absent.
    std::optional<std::string_view> from() const noexcept { return optText("from"); }
    std::optional<std::string_view> until() const noexcept { return optText("until"); }
};

class UnitView : public ItemView {
public:
    using ItemView::ItemView;
    std::string_view sidc() const noexcept { return text("sidc"); }
    std::string_view designation() const noexcept { return text("designation"); }
    std::string_view higher() const noexcept { return text("higher"); }
    std::string_view note() const noexcept { return text("note"); }
    const json::Value& mods() const noexcept { return get("mods"); }
    std::optional<std::string_view> orbat() const noexcept { return optText("orbat"); }
    // Phase id to position or null.
    const json::Value& pos() const noexcept { return get("pos"); }
};

class StyleView : public RecordView {
public:
    using RecordView::RecordView;
    std::optional<std::string_view> colour() const noexcept { return optText("colour"); }
    std::optional<double> width() const noexcept { return optNumber("width"); }
    std::vector<double> dash() const;
    std::optional<std::string_view> fill() const noexcept { return optText("fill"); }
};

class GraphicView : public ItemView {
public:
    using ItemView::ItemView;
    std::string_view type() const noexcept { return text("type"); }
    std::string_view name() const noexcept { return text("name"); }
    std::vector<Position> pts() const { return positionsOf(get("pts")); }
    StyleView style() const { return StyleView(get("style")); }
    const json::Value& props() const noexcept { return get("props"); }
};

class InkView : public ItemView {
public:
    using ItemView::ItemView;
    static constexpr std::string_view kDefaultColour = "#c8372d";
    static constexpr double kDefaultWidth = 3.2;
    std::vector<Position> pts() const { return positionsOf(get("pts")); }
    std::vector<double> pressure() const;
    std::string_view colour() const noexcept { return text("colour", kDefaultColour); }
    double width() const noexcept { return optNumber("width").value_or(kDefaultWidth); }
};

class LabelView : public ItemView {
public:
    using ItemView::ItemView;
    static constexpr std::string_view kDefaultColour = "#101012";
    std::string_view text() const noexcept { return RecordView::text("text"); }
    std::optional<Position> at() const noexcept { return positionOf(get("at")); }
    std::optional<double> size() const noexcept { return optNumber("size"); }
    // The size it is drawn at: 12 when absent or outside 6..96.
    double drawnSize() const noexcept;
    std::string_view colour() const noexcept { return RecordView::text("colour", kDefaultColour); }
    std::optional<double> rot() const noexcept { return optNumber("rot"); }
};

class BoardView : public RecordView {
public:
    explicit BoardView(const Board& b) : RecordView(b.value()) {}
    double v() const noexcept { return get("v").asNumber(); }
    std::string_view id() const noexcept { return text("id"); }
    std::string_view title() const noexcept { return text("title", "Untitled board"); }
    std::string_view sub() const noexcept { return text("sub"); }
    std::string_view created() const noexcept { return text("created"); }
    std::string_view modified() const noexcept { return text("modified"); }
    BasemapView basemap() const { return BasemapView(get("basemap")); }
    std::optional<MapViewView> view() const;
    std::optional<MarkingView> marking() const;
    json::List darvs() const noexcept { return get("darvs").asArray(); }
    std::string_view active() const noexcept { return text("active"); }
    json::List phases() const noexcept { return get("phases").asArray(); }
    std::optional<std::string_view> hHour() const noexcept { return optText("hHour"); }
    json::List items() const noexcept { return get("items").asArray(); }
    const json::Value& orbat() const noexcept { return get("orbat"); }
    const json::Value& sync() const noexcept { return get("sync"); }
    const json::Value& ext() const noexcept { return get("ext"); }
};

// ---- kind tests ----------------------------------------------------------------------------

bool isUnit(const json::Value& item) noexcept;
bool isGraphic(const json::Value& item) noexcept;
bool isInk(const json::Value& item) noexcept;
bool isLabel(const json::Value& item) noexcept;
// Graphics, ink and labels: the kinds that show from a `from` phase to an `until` phase.
bool isPhased(const json::Value& item) noexcept;
// One of the four kinds this version draws.
bool isDrawnKind(const json::Value& item) noexcept;
bool isImageBasemap(const json::Value& basemap) noexcept;

// ---- look-ups (the first match in list order; nullptr when absent) -------------------------

const json::Value* findItem(const Board& board, std::string_view id) noexcept;
const json::Value* findDarv(const Board& board, std::string_view id) noexcept;
const json::Value* findPhase(const Board& board, std::string_view id) noexcept;
int phaseIndex(const Board& board, std::string_view phaseId) noexcept;  // -1 when absent
int darvIndex(const Board& board, std::string_view darvId) noexcept;    // -1 when absent

// ---- phases and positions ------------------------------------------------------------------

// The unit's position in a phase: its entry for that phase or the nearest earlier phase's.
// Nothing when the phase is not on the board, no entry applies, or the entry is null.
std::optional<Position> resolvePosition(const Board& board, const json::Value& unit, std::string_view phaseId);

struct VisibilityOptions {
    bool ignoreDarvs = false;  // skip the test that the item's darv exists and is shown
};
bool isVisibleInPhase(const Board& board, const json::Value& item, std::string_view phaseId,
                      const VisibilityOptions& options = {});

struct Tween {
    Position at{0, 0};
    double opacity = 1;  // 0..1
};
// A unit between the phase being left and the phase being entered at progress t (clamped to
// 0..1, eased): moving along the Web Mercator straight line, fading in, or fading out.
std::optional<Tween> tweenPosition(const Board& board, const json::Value& unit, std::string_view leaving,
                                   std::string_view entering, double t);
// The ease of tweenPosition: 4x^3 below one half, then 1 - (2 - 2x)^3 / 2.
double easeInOutCubic(double x) noexcept;

struct Movement {
    Position from{0, 0};
    Position to{0, 0};
};
// The move into a phase: the unit's positions in the phase before it and in it, when both exist.
std::optional<Movement> phaseMovement(const Board& board, const json::Value& unit, std::string_view phaseId);

// Not locked, and its darv (when it has one on the board) not locked.
bool isEditable(const Board& board, const json::Value& item) noexcept;

// ---- patches ---------------------------------------------------------------------------------

// A set of changes to a record: each member either a new value or `remove` (absent), so that
// clearing an optional field takes it out of the record instead of writing null.
struct Patch {
    struct Field {
        std::string key;
        std::optional<json::Value> value;  // nullopt: remove the member
    };
    std::vector<Field> fields;

    Patch() = default;
    Patch(std::initializer_list<Field> f) : fields(f) {}
    Patch& set(std::string_view key, json::Value v) {
        fields.push_back({std::string(key), std::move(v)});
        return *this;
    }
    Patch& remove(std::string_view key) {
        fields.push_back({std::string(key), std::nullopt});
        return *this;
    }
};
inline constexpr std::nullopt_t kRemove = std::nullopt;

// The record made of the patch's present fields, in order, without the absent ones.
json::Value stripUndefined(const Patch& patch);
// The record with the patch merged: present fields set in place (new ones appended), absent
// ones removed. The very same record when the patch changes nothing.
json::Value mergePatch(const json::Value& record, const Patch& patch);

// ---- drawing -------------------------------------------------------------------------------

// Layers, drawn bottom first.
constexpr int kAreaLayer = 0;
constexpr int kGraphicLayer = 10;
constexpr int kInkLayer = 30;
constexpr int kLabelLayer = 40;
constexpr int kUnitLayer = 50;

// A graphic type's own layer, when its type record sets one.
using GraphicLayerHook = std::function<std::optional<int>(const json::Value& graphic)>;
// The layer of a mark. Without a hook (or when it gives nothing), the built-in area type
// "objective" lies on the area layer and every other graphic on the graphic layer.
int markLayer(const json::Value& item, const GraphicLayerHook& hook = {});
// Indexes into `items` of the marks to draw, bottom to top: by layer, then by the index of
// their darv, then by their own index. Kinds this version does not draw, and marks whose darv
// is not on the board, are left out.
std::vector<std::size_t> drawingOrder(const Board& board, const GraphicLayerHook& hook = {});
// The mark's own opacity times its darv's (each clamped to 0..1; absent means 1).
double drawnOpacity(const Board& board, const json::Value& item, double ownOpacity = 1);

}  // namespace corvane::board
