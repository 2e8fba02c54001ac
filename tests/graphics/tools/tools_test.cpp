// The editing and drawing tools driven by synthetic pointer and key input, without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "board/board_file.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/store.h"
#include "graphics/range_rings.h"
#include "graphics/tools/drawing_tools.h"
#include "graphics/tools/edit_actions.h"
#include "graphics/tools/editing.h"
#include "graphics/tools/select_tool.h"

using namespace corvane;
using namespace corvane::graphics;
using namespace corvane::graphics::tools;
using board::Board;
using json::Value;

namespace {

// One degree is 10,000 view pixels, north up, about (0, 0): small boards stay readable.
class TestProjection : public Projection {
public:
    // One view pixel is 0.0001 degrees, about 11 m at the equator; distances expected in metres
    // further down follow from this.
    Point project(const Position& p) const override { return {p[0] * 10000, -p[1] * 10000}; }
    Position unproject(const Point& p) const override { return {p[0] / 10000, -p[1] / 10000}; }
};

class ManualClock : public board::Clock {
public:
    // Wall time stands still at the epoch, so nothing a test does depends on when it runs.
    std::chrono::system_clock::time_point wallNow() override { return std::chrono::system_clock::time_point{}; }
    std::int64_t monotonicMs() override { return ms; }
    // Tests add to this to let time pass. Host reports the same value through nowMs, so the store
    // and the tools agree on the time.
    std::int64_t ms = 100000;
};

// Gives the position of a view pixel without rounding. Stored points are rounded, so exact
// comparisons wrap this in geo::roundPosition.
Position at(double x, double y) { return {x / 10000, -y / 10000}; }

// The host the map view would be, with the overlay's hit test done straight on the mark kinds.
class Host : public ToolHost {
public:
    Host() : store_(clock) {
        board::NewBoardOptions o;
        o.id = "b1";
        store_.loadIntoStore(board::newBoard(o));
    }
    board::BoardStore& store() override { return store_; }
    // Looks for handles first and marks second, so a press where a handle lies over a mark edits
    // the shape instead of moving the mark.
    std::optional<ToolHit> hitAt(const Point& p, double tolerance, bool editable) override {
        // Uses the displayed board, which during a drag is the preview, so hits match what would
        // be on screen.
        const Board& b = store_.displayed();
        RenderContext ctx;
        ctx.projection = &proj;
        const auto sel = store_.selection.peek();
        // Handles count for a single selected mark. With several selected a press falls through to
        // the marks, which lets a drag move the group.
        if (editable && sel.size() == 1) {
            if (const Value* item = board::findItem(b, sel[0]); item && board::isEditable(b, *item))
                for (const Handle& h : markKind(board::ItemView(*item).kind())->handles(*item, ctx))
                    if (std::hypot(h.at[0] - p[0], h.at[1] - p[1]) <= tolerance + 6)
                        return ToolHit{sel[0], true, h.kind, h.index};
        }
        const json::List items = board::BoardView(b).items();
        // Runs from the last item to the first, because later items lie in front. The decrement
        // inside the condition keeps the unsigned index from wrapping below zero.
        for (std::size_t i = items.size(); i-- > 0;) {
            const Value& item = items[i];
            // A mark hidden in the current phase cannot be hit, and for an editable query a locked
            // one lets the search go on to the marks beneath it.
            if (!board::isVisibleInPhase(b, item, store_.currentPhase.peek())) continue;
            if (editable && !board::isEditable(b, item)) continue;
            const MarkKind* k = markKind(board::ItemView(item).kind());
            // An item whose kind is unknown has no hit test and is passed over.
            if (k && k->hitTest(item, p, tolerance, ctx)) return ToolHit{std::string(board::ItemView(item).id())};
        }
        return std::nullopt;
    }
    // Keeps the message for the tests to compare and drops the other two arguments, so the action
    // that comes with a notice is not run.
    void notify(const std::string& m, const std::string&, std::function<void()>) override { notices.push_back(m); }
    // Records the id without switching anything; a test goes on driving the tool object it already
    // has.
    void chooseTool(std::string_view id) override { tool = id; }
    bool runCommand(std::string_view id) override {
        commands.emplace_back(id);
        return true;
    }
    bool snapEnabled() const override { return snap; }
    std::int64_t nowMs() const override { return clock.ms; }
    void focusName() override { ++nameFocus; }
    const Projection* projection() const override { return &proj; }
    Point viewCentre() const override { return {0, 0}; }
    // One string serves whatever key is asked for, so a test can follow one setting at a time.
    std::string settingText(std::string_view) const override { return recent; }
    void setSettingText(std::string_view, const std::string& v) override { recent = v; }
    board::RandomSource random() const override {
        // Returns the fraction of a sum that grows by 0.1234567 per call, starting at 0.1334567,
        // so runs repeat exactly while successive values differ. The lambda holds this, so it must
        // not outlive the Host.
        return [this]() mutable { return std::fmod(seed_ += 0.1234567, 1.0); };
    }

    ToolInput input(double x, double y, PointerKind kind = PointerKind::Mouse) const {
        ToolInput in;
        in.point = {x, y};
        // Position and pixel come from the same projection, so a tool may use either one and
        // arrive at the same place.
        in.lonLat = proj.unproject(in.point);
        in.projection = &proj;
        in.pointer = kind;
        // The hit tolerance in pixels grows with the bluntness of the pointer: 6 for a mouse, 9
        // for a pen, 16 for a finger.
        in.tolerance = kind == PointerKind::Mouse ? 6 : kind == PointerKind::Pen ? 9 : 16;
        return in;
    }
    // Adds a graphic through the board operation; its points in view pixels.
    std::string addGraphic(const std::string& type, std::vector<Point> view, bool locked = false) {
        board::NewGraphic g;
        g.type = type;
        for (const Point& p : view) g.pts.push_back(proj.unproject(p));
        // Ids run g1, g2 and so on in the order of the calls; the arranging test spells them out
        // in its expected strings.
        g.id = "g" + std::to_string(++made_);
        g.from = store_.currentPhase.peek();
        store_.commit([g](const Board& b) { return board::addGraphic(b, g); });
        // Locking is a second commit, so a locked graphic leaves two steps in the history. Tests
        // that count undo steps read the depth after adding.
        if (locked) store_.commit([id = *g.id](const Board& b) { return board::updateItem(b, id, {{"locked", Value(true)}}); });
        return *g.id;
    }
    // The lookup is dereferenced unchecked, so the id must be on the board; deletions are checked
    // through itemCount instead.
    const Value& item(const std::string& id) { return *board::findItem(store_.present(), id); }
    std::vector<Position> pts(const std::string& id) { return board::positionsOf(item(id).get("pts")); }
    std::size_t itemCount() { return board::BoardView(store_.present()).items().size(); }

    // Must stay declared above store_: members are built in declaration order, and the store is
    // handed this clock in the constructor.
    mutable ManualClock clock;
    TestProjection proj;
    bool snap = true;
    std::string tool = "select";
    std::vector<std::string> notices, commands;
    std::string recent;
    int nameFocus = 0;

private:
    board::BoardStore store_;
    mutable double seed_ = 0.01;
    int made_ = 0;
};

// A whole gesture of one press, one move and one release at the end point. With from equal to to
// it acts as a click, and shift is held throughout.
void drag(Tool& t, Host& h, Point from, Point to, PointerKind kind = PointerKind::Mouse, bool shift = false) {
    ToolInput in = h.input(from[0], from[1], kind);
    in.shift = shift;
    t.onDown(in);
    ToolInput mid = h.input(to[0], to[1], kind);
    mid.shift = shift;
    t.onDrag(mid);
    t.onUp(mid);
}

}  // namespace

// ---- the select tool ---------------------------------------------------------------------------

TEST(SelectTool, DragsMoveOnlyPastTheThresholdAndCommitOnce) {
    // The distance that counts as a drag depends on the pointer: 3 pixels move a mark with a
    // mouse, 5 with a pen do not, and 6 with a finger do.
    struct Case {
        PointerKind kind;
        double by;
        bool moves;
    } cases[] = {{PointerKind::Mouse, 2, false},
                 {PointerKind::Mouse, 3, true},
                 {PointerKind::Pen, 5, false},
                 {PointerKind::Touch, 6, true}};
    for (const Case& c : cases) {
        Host h;
        SelectTool tool(h);
        const std::string id = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
        const auto before = h.pts(id);
        // Read after the graphic is added, so the difference below belongs to the gesture alone.
        const auto undoDepth = h.store().history()->past.size();
        drag(tool, h, {50, 0}, {50 + c.by, 0}, c.kind);
        // The press selects the mark even when the movement is too small to drag it.
        EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{id});
        EXPECT_EQ(h.pts(id) != before, c.moves) << c.by;
        // Move samples go to a preview, and the release commits once. A drag that never started
        // must leave no undo step.
        EXPECT_EQ(h.store().history()->past.size(), undoDepth + (c.moves ? 1 : 0));
        // A preview left behind would hide later changes to the board, so it has to be gone after
        // the release in both outcomes.
        EXPECT_FALSE(h.store().previewBoard());
    }
}

TEST(SelectTool, PressOnOneOfSeveralSelectedMovesThemAllAndAClickKeepsThem) {
    Host h;
    SelectTool tool(h);
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    const std::string b = h.addGraphic("phase-line", {{0, 50}, {100, 50}});
    h.store().selection.set({a, b});
    // A plain press on an unselected mark replaces the selection, but here the mark is one of the
    // two selected, so both stay.
    drag(tool, h, {50, 0}, {50, 0});  // a click
    EXPECT_EQ(h.store().selection.peek(), (std::vector<std::string>{a, b}));
    // The drag goes 20 pixels down, so the second line moves from y = 50 to 70.
    drag(tool, h, {50, 0}, {50, 20});
    EXPECT_NEAR(h.pts(a)[0][1], at(0, 20)[1], 1e-7);
    EXPECT_NEAR(h.pts(b)[0][1], at(0, 70)[1], 1e-7);
    // One undo has to bring both lines back, which shows that the group moved in a single commit.
    h.store().undo();
    EXPECT_NEAR(h.pts(a)[0][1], 0, 1e-9);
    EXPECT_NEAR(h.pts(b)[0][1], at(0, 50)[1], 1e-9);
}

TEST(SelectTool, LockedMarkIsSelectedButTheDragPans) {
    Host h;
    SelectTool tool(h);
    const std::string id = h.addGraphic("phase-line", {{0, 0}, {100, 0}}, true);
    // Pass hands the gesture to the map for panning, though the press has already selected the
    // mark.
    EXPECT_EQ(tool.onDown(h.input(50, 0)), Press::Pass);
    EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{id});
    // A press on empty map also passes, and clears the selection.
    EXPECT_EQ(tool.onDown(h.input(500, 500)), Press::Pass);
    EXPECT_TRUE(h.store().selection.peek().empty());
}

TEST(SelectTool, ShiftTogglesAndBoxesKeepingTheSelection) {
    Host h;
    SelectTool tool(h);
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    const std::string b = h.addGraphic("phase-line", {{0, 200}, {100, 200}});
    const std::string c = h.addGraphic("phase-line", {{300, 200}, {400, 200}});
    ToolInput in = h.input(50, 0);
    in.shift = true;
    // With shift the press is taken even though no drag follows, and the mark joins the selection.
    EXPECT_EQ(tool.onDown(in), Press::Take);
    tool.onUp(in);
    EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{a});
    // Shift-drag on empty map adds the boxed marks; a box of 4 pixels adds nothing.
    drag(tool, h, {-10, 190}, {-7, 187}, PointerKind::Mouse, true);
    EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{a});
    // The box spans x from -10 to 150 and holds both points of b; c starts at 300 and stays out.
    // The earlier selection of a is kept.
    drag(tool, h, {-10, 190}, {150, 210}, PointerKind::Mouse, true);
    EXPECT_EQ(h.store().selection.peek(), (std::vector<std::string>{a, b}));
    // There is no release before the check, so toggling has to happen on the press.
    tool.onDown(in);  // toggles a off again
    EXPECT_EQ(h.store().selection.peek(), (std::vector<std::string>{b}));
    (void)c;
}

TEST(BoxSelection, TakesMarksWithMoreThanHalfTheirPointsInside) {
    struct Case {
        std::vector<Point> pts;
        bool taken;
    } cases[] = {
        {{{10, 10}, {20, 10}, {500, 10}}, true},    // 2 of 3
        {{{10, 10}, {500, 10}, {600, 10}}, false},  // 1 of 3
        {{{10, 10}, {500, 10}}, false},             // exactly half
    };
    for (const Case& c : cases) {
        Host h;
        const std::string id = h.addGraphic("objective", c.pts);
        // The empty last argument means no earlier selection is carried over, so the result holds
        // what the box itself took.
        const auto sel = boxSelection(h.store().present(), h.store().currentPhase.peek(), h.proj, {0, 0}, {100, 100}, {});
        EXPECT_EQ(!sel.empty(), c.taken) << c.pts.size();
        (void)id;
    }
}

TEST(SelectTool, VertexDragSnapsToAnotherGraphicsStoredPointUnlessAltIsHeld) {
    for (bool alt : {false, true}) {
        Host h;
        SelectTool tool(h);
        const std::string other = h.addGraphic("phase-line", {{200, 100}, {300, 100}});
        const std::string line = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
        // Vertex handles are offered for a selected mark, so without this line the press would
        // take hold of the whole line.
        h.store().selection.set({line});
        ToolInput down = h.input(100, 0);
        ASSERT_EQ(tool.onDown(down), Press::Take);
        // The target is 6 and 4 pixels from the other line's first point, about 7.2 in all, which
        // is within reach of a mouse.
        ToolInput to = h.input(206, 104);
        to.alt = alt;
        tool.onDrag(to);
        // The marker follows the snap while dragging, and must be gone after the release, as
        // checked below.
        EXPECT_EQ(tool.snapMarker().has_value(), !alt);
        tool.onUp(to);
        EXPECT_FALSE(tool.snapMarker());
        // Without a snap the pointer's position is rounded and stored. With one, the other line's
        // stored point is copied as it is, so the two lines meet exactly.
        if (alt) EXPECT_EQ(h.pts(line)[1], geo::roundPosition(at(206, 104)));
        else EXPECT_EQ(h.pts(line)[1], h.pts(other)[0]);  // exactly the stored point
    }
}

TEST(Snapping, VertexBeatsSegmentAndTheRadiusDependsOnThePointer) {
    Host h;
    const std::string g = h.addGraphic("phase-line", {{0, 0}, {200, 0}});
    const Board& b = h.store().present();
    // The first case is the telling one: (8, 4) is 4 pixels from the segment but 8.9 from its end,
    // and the end still wins because vertices are tried ahead of segments.
    struct Case {
        Point p;
        double radius;
        std::optional<Position> want;
    } cases[] = {
        {{8, 4}, 10, h.pts(g)[0]},                        // near the end: its stored point
        {{100, 6}, 10, geo::roundPosition(at(100, 0))},   // mid-line: on the segment
        {{100, 14}, 10, std::nullopt},                    // beyond a mouse's reach
        {{100, 14}, 16, geo::roundPosition(at(100, 0))},  // within a finger's
    };
    for (const Case& c : cases) {
        const auto s = snapToGraphics(b, h.store().currentPhase.peek(), h.proj, c.p, c.radius, {});
        // Must be an ASSERT: the lines below read the wanted position once a snap exists, which is
        // valid if both sides agree.
        ASSERT_EQ(s.has_value(), c.want.has_value()) << c.p[0] << "," << c.p[1];
        if (s) {
            EXPECT_NEAR(s->lonLat[0], (*c.want)[0], 1e-7);
            EXPECT_NEAR(s->lonLat[1], (*c.want)[1], 1e-7);
        }
    }
    // The id given last is left out of the search, so a line being edited does not snap to itself.
    EXPECT_FALSE(snapToGraphics(b, h.store().currentPhase.peek(), h.proj, {8, 4}, 10, g));
}

TEST(SelectTool, DoubleClickOnAVertexRemovesItOnlyAboveTheMinimum) {
    Host h;
    SelectTool tool(h);
    const std::string line = h.addGraphic("phase-line", {{0, 0}, {100, 0}, {200, 0}});
    h.store().selection.set({line});
    // Removes the middle vertex, which leaves two points, the least a line may have; the second
    // double-click is refused for that reason.
    tool.onDoubleClick(h.input(100, 0));
    EXPECT_EQ(h.pts(line).size(), 2u);
    tool.onDoubleClick(h.input(200, 0));
    EXPECT_EQ(h.pts(line).size(), 2u);
}

TEST(SelectTool, TabCyclesAndNudgesAreOneUndoStep) {
    Host h;
    SelectTool tool(h);
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    const std::string b = h.addGraphic("phase-line", {{0, 50}, {100, 50}});
    // A handled key returns true. Tab selects in board order and turns on the mode in which the
    // arrow keys move the mark.
    EXPECT_TRUE(tool.onKey({"Tab"}));
    EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{a});
    EXPECT_TRUE(tool.keyboardMoving());
    const auto depth = h.store().history()->past.size();
    const auto start = h.pts(a)[0];
    for (int i = 0; i < 10; ++i) {
        // The last field is true on odd turns, and those presses move the mark by 10 pixels
        // instead of 1.
        EXPECT_TRUE(tool.onKey({"ArrowRight", false, false, i % 2 == 1}));
        // Presses 100 ms apart are close enough to be merged into one undo step.
        h.clock.ms += 100;
    }
    EXPECT_NEAR(h.pts(a)[0][0] - start[0], 55.0 / 10000, 1e-7);  // five 1 px, five 10 px
    EXPECT_EQ(h.store().history()->past.size(), depth + 1);
    h.store().undo();
    // Undo restores the stored point itself, so the comparison can be exact.
    EXPECT_EQ(h.pts(a)[0], start);
    EXPECT_TRUE(tool.onKey({"Tab"}));
    EXPECT_EQ(h.store().selection.peek(), std::vector<std::string>{b});
    EXPECT_FALSE(tool.onKey({"Tab"}));  // past the end: the focus leaves the map
    EXPECT_TRUE(h.store().selection.peek().empty());
    EXPECT_FALSE(tool.keyboardMoving());
    // An unhandled key returns false, which leaves it to whoever comes next.
    EXPECT_FALSE(tool.onKey({"ArrowRight"}));  // no flag, no Alt: left to the phase keys
}

TEST(SelectTool, TheLabelSizeHandleScalesFromWhereTheDragStarted) {
    Host h;
    SelectTool tool(h);
    board::NewLabel l;
    l.id = "l1";
    l.text = "Assembly area";
    l.size = 14;
    h.store().commit([l](const Board& b) { return board::addLabel(b, l); });
    h.store().selection.set({"l1"});
    RenderContext ctx;
    ctx.projection = &h.proj;
    // The label has a turn handle at index 0 and a size handle at index 1.
    const auto handles = markKind("label")->handles(h.item("l1"), ctx);
    ASSERT_EQ(handles.size(), 2u);
    const Point grip = handles[1].at;
    ToolInput down = h.input(grip[0], grip[1]);
    ASSERT_EQ(tool.onDown(down), Press::Take);
    // Round the label's centre (at 0, 0) at the grip's distance: the size stays as it was.
    const double turn = 0.1;
    // Turns the grip by 0.1 radians about the centre. The distance does not change, so neither may
    // the size.
    const Point around{grip[0] * std::cos(turn) - grip[1] * std::sin(turn), grip[0] * std::sin(turn) + grip[1] * std::cos(turn)};
    tool.onDrag(h.input(around[0], around[1]));
    // Read from the displayed board, since nothing is committed until the release.
    EXPECT_EQ(h.store().displayed().value().get("items")[0].get("size").asNumber(), 14);
    // The size follows the ratio of the distance to the distance at the press, not to the last
    // sample, so twice as far gives 14 x 2 = 28.
    tool.onDrag(h.input(grip[0] * 2, grip[1] * 2));  // twice as far from the centre
    tool.onUp(h.input(grip[0] * 2, grip[1] * 2));
    EXPECT_EQ(h.item("l1").get("size").asNumber(), 28);
    // From 10 to 100 pixels would be ten times 28, or 280, and the limit of 72 applies.
    EXPECT_EQ(labelResized(h.item("l1"), h.proj, {10, 0}, {100, 0})->get("size").asNumber(), 72);
}

// ---- placing copies, arranging, locking ----------------------------------------------------------

TEST(PasteMarks, EachPasteGoesFurtherAndPolesAndTheAntimeridianStayValid) {
    Host h;
    EditActions edit(h);
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    h.store().selection.set({a});
    edit.copy();
    EXPECT_EQ(h.notices.back(), "Copied mark");
    edit.paste();
    edit.paste();
    // The newest copy becomes the selection, which is how the test gets at its id.
    const std::string second = h.store().selection.peek().at(0);
    const Position from = h.pts(a)[0], to = h.pts(second)[0];
    // Two pastes add up to 520 m east and 320 m south, so one step is 260 by 160. Mixing the
    // coordinates of both points measures one axis at a time.
    EXPECT_NEAR(geo::distance(from, {to[0], from[1]}), 520, 1);
    EXPECT_NEAR(geo::distance(from, {from[0], to[1]}), 320, 1);
    EXPECT_LT(to[1], from[1]);

    // Builds a mark as it might sit on a clipboard: a used id, a lock, and a darv that the board
    // does not have.
    const auto label = [](double lon, double lat) {
        return Value::object({{"id", "x"},
                              {"kind", "label"},
                              {"text", "T"},
                              {"darv", "gone"},
                              {"at", Value(json::Array{lon, lat})},
                              {"locked", true}});
    };
    // Moves both labels 3000 m east and 3000 m south, one beside the antimeridian and one about 11
    // m from the pole.
    const Pasted p = pasteMarks(h.store().present(), {label(179.999, 10), label(20, -89.9999)}, {3000, -3000, {}, {}});
    ASSERT_EQ(p.ids.size(), 2u);
    // Both labels came with the id "x", so each copy needs a new one.
    EXPECT_NE(p.ids[0], p.ids[1]);
    const Value& copy = *board::findItem(p.board, p.ids[0]);
    const Position east = *board::positionOf(copy.get("at"));
    // At latitude 10, 3000 m is about 0.0274 degrees, so 179.999 becomes 180.0264 and is stored as
    // -179.9736.
    EXPECT_NEAR(east[0], -179.9737, 1e-3);  // wrapped over the antimeridian
    const Position pole = *board::positionOf(board::findItem(p.board, p.ids[1])->get("at"));
    // The move would go past the pole, so the latitude stops at -90.
    EXPECT_EQ(pole[1], -90);
    // Degrees of longitude shrink to nothing near the pole, so an eastward offset turns into a
    // huge angle that must be brought back into range.
    EXPECT_GE(pole[0], -180);
    EXPECT_LE(pole[0], 180);
    // The copy drops the lock so that it can be moved, and goes to the active darv because its own
    // is missing.
    EXPECT_FALSE(copy.has("locked"));
    EXPECT_EQ(copy.get("darv").stringOr(""), board::BoardView(p.board).active());
}

TEST(PasteMarks, ACopyShowsItsHiddenDarv) {
    Host h;
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    const std::string darv(board::ItemView(h.item(a)).darv());
    h.store().commit([darv](const Board& b) { return board::setDarvShown(b, darv, false); });
    const Pasted p = pasteMarks(h.store().present(), {h.item(a)});
    // The paste switches the darv back on; otherwise the new mark would be on the board but out of
    // sight.
    EXPECT_TRUE(board::DarvView(*board::findDarv(p.board, darv)).on());
}

TEST(ArrangeMarks, ModesReorderAndANoOpLeavesTheBoard) {
    Host h;
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(h.addGraphic("phase-line", {{0, i * 10.0}, {100, i * 10.0}}));
    // Each case starts from this one board, so the rows do not build on each other.
    const Board b = h.store().present();
    const auto order = [](const Board& x) {
        std::string s;
        for (const Value& v : board::BoardView(x).items()) s += std::string(board::ItemView(v).id()) + " ";
        return s;
    };
    // The text lists ids from back to front. A group keeps its inner order: g1 and g3 sent to the
    // front end up as g1 g3, and g2 and g4 sent to the back as g2 g4.
    struct Case {
        std::vector<std::string> sel;
        const char* mode;
        const char* want;
    } cases[] = {
        {{"g1"}, "forward", "g2 g1 g3 g4 "},    {{"g1", "g3"}, "front", "g2 g4 g1 g3 "}, {{"g4"}, "backward", "g1 g2 g4 g3 "},
        {{"g2", "g4"}, "back", "g2 g4 g1 g3 "}, {{"g4"}, "forward", "g1 g2 g3 g4 "},     {{"g1"}, "back", "g1 g2 g3 g4 "},
    };
    for (const Case& c : cases) {
        const Board out = arrangeMarks(b, c.sel, c.mode);
        EXPECT_EQ(order(out), c.want) << c.mode;
        if (order(out) == order(b)) {
            // An unchanged order must give back the same board, since a new but equal one would be
            // taken for an edit.
            EXPECT_TRUE(out.sameAs(b));
        }
    }
    EditActions edit(h);
    h.store().selection.set({"g4"});
    const auto depth = h.store().history()->past.size();
    edit.arrange("forward");
    // Moving the front mark forward changes nothing, and therefore adds no undo step.
    EXPECT_EQ(h.store().history()->past.size(), depth);
}

TEST(EditActions, LockLeavesMarksOnLockedDarvsAndDeleteSkipsLockedMarks) {
    Host h;
    EditActions edit(h);
    const std::string a = h.addGraphic("phase-line", {{0, 0}, {100, 0}});
    const std::string darv(board::ItemView(h.item(a)).darv());
    const std::string b = h.addGraphic("phase-line", {{0, 50}, {100, 50}});
    h.store().selection.set({a, b});
    // Neither mark is locked yet, so the toggle locks both; the second call finds them locked and
    // clears them.
    edit.toggleLock();
    EXPECT_EQ(h.notices.back(), "Locked in place");
    EXPECT_TRUE(board::ItemView(h.item(a)).locked());
    edit.deleteSelection();
    // Locked marks stay when the selection is deleted.
    EXPECT_EQ(h.itemCount(), 2u);
    edit.toggleLock();
    EXPECT_EQ(h.notices.back(), "Unlocked");
    // Unlocking removes the key instead of storing false.
    EXPECT_FALSE(h.item(a).has("locked"));
    // A locked darv: its marks keep their state.
    h.store().commit([darv](const Board& x) { return board::updateDarv(x, darv, {{"locked", Value(true)}}); });
    const Board before = h.store().present();
    // Marks on a locked darv cannot have their own lock changed, so the same board comes back.
    EXPECT_TRUE(setLocked(before, {a, b}, true).sameAs(before));
    edit.deleteSelection();
    EXPECT_EQ(h.itemCount(), 2u);
    // With the darv open again the same selection can be deleted, which shows that its lock was
    // what held the marks.
    h.store().commit([darv](const Board& x) { return board::updateDarv(x, darv, {{"locked", Value(false)}}); });
    edit.deleteSelection();
    EXPECT_EQ(h.itemCount(), 0u);
    EXPECT_EQ(h.notices.back(), "Deleted");
}

// ---- graphic tools -------------------------------------------------------------------------------

TEST(GraphicTool, GesturesAddPointsAndFinish) {
    // One input event. Point and key have defaults, so each row names just what its kind of step
    // uses.
    struct Step {
        enum Kind { Down, Up, Double, Key } kind;
        Point p{0, 0};
        const char* key = "";
    };
    struct Case {
        const char* name;
        const char* type;
        std::vector<Step> steps;
        std::size_t points;  // of the graphic made; 0: none
        const char* notice;
    };
    // In the double-click row the press at (102, 1) is about 2 pixels from (100, 0) and counts as
    // the same spot, so the line keeps two points. In the spot row Backspace takes (20, 0) away,
    // and the repeated (0, 0) leaves one distinct point. A block drag of 20 pixels completes the
    // third point by rule, while 10 pixels still count as a click.
    const Case cases[] = {
        {"double-click adds one point and finishes",
         "phase-line",
         {{Step::Down, {0, 0}},
          {Step::Up, {0, 0}},
          {Step::Down, {100, 0}},
          {Step::Up, {100, 0}},
          {Step::Down, {102, 1}},
          {Step::Double, {102, 1}}},
         2,
         ""},
        {"Enter after one click", "phase-line", {{Step::Down, {0, 0}}, {Step::Key, {}, "Enter"}}, 0, "Add at least 2 points"},
        {"two clicks on one spot",
         "phase-line",
         {{Step::Down, {0, 0}},
          {Step::Down, {20, 0}},
          {Step::Key, {}, "Backspace"},
          {Step::Down, {0, 0}},
          {Step::Key, {}, "Enter"}},
         0,
         "Add at least 2 points"},
        {"Escape drops the area",
         "objective",
         {{Step::Down, {0, 0}}, {Step::Down, {100, 0}}, {Step::Key, {}, "Escape"}, {Step::Key, {}, "Enter"}},
         0,
         ""},
        {"Backspace removes the last point",
         "objective",
         {{Step::Down, {0, 0}},
          {Step::Down, {100, 0}},
          {Step::Down, {100, 100}},
          {Step::Down, {0, 100}},
          {Step::Key, {}, "Backspace"},
          {Step::Key, {}, "Enter"}},
         3,
         ""},
        {"a block dragged 20 px finishes on release", "task-block", {{Step::Down, {0, 0}}, {Step::Up, {20, 0}}}, 3, ""},
        {"a block released 10 px away waits", "task-block", {{Step::Down, {0, 0}}, {Step::Up, {10, 0}}}, 0, ""},
        {"a range ring takes one click", "range-ring", {{Step::Down, {0, 0}}}, 1, ""},
    };
    for (const Case& c : cases) {
        // A new host and tool for each row, so points, notices and history do not carry over.
        Host h;
        PaletteState palette;
        palette.type = c.type;
        GraphicTool tool(h, "graphics", "", &palette);
        for (const Step& s : c.steps) {
            switch (s.kind) {
                case Step::Down: tool.onDown(h.input(s.p[0], s.p[1])); break;
                case Step::Up: tool.onUp(h.input(s.p[0], s.p[1])); break;
                case Step::Double: tool.onDoubleClick(h.input(s.p[0], s.p[1])); break;
                case Step::Key: tool.onKey({s.key}); break;
            }
        }
        SCOPED_TRACE(c.name);
        if (c.points == 0) {
            EXPECT_EQ(h.itemCount(), 0u);
        } else {
            ASSERT_EQ(h.itemCount(), 1u);
            const Value& g = board::BoardView(h.store().present()).items()[0];
            EXPECT_EQ(board::positionsOf(g.get("pts")).size(), c.points);
            // A finished graphic is selected and the select tool chosen, ready for editing.
            EXPECT_EQ(h.store().selection.peek().at(0), board::ItemView(g).id());
            EXPECT_EQ(h.tool, "select");
        }
        // An empty notice in the table means that none is checked, not that none may come.
        if (*c.notice) {
            EXPECT_EQ(h.notices.back(), c.notice);
        }
    }
}

TEST(GraphicTool, NamesFocusAndRecentGraphics) {
    Host h;
    PaletteState palette;
    // This tool is bound to one type and needs no palette; the tool below reads its type from the
    // palette.
    GraphicTool area(h, "area", "objective");
    for (Point p : {Point{0, 0}, Point{100, 0}, Point{50, 80}}) area.onDown(h.input(p[0], p[1]));
    area.onKey({"Enter"});
    // An objective gets a suggested name and the name field is focused once. The FLOT drawn next
    // gets neither, so the count stays at 1.
    EXPECT_EQ(board::BoardView(h.store().present()).items()[0].get("name").stringOr(""), "FALCON");
    EXPECT_EQ(h.nameFocus, 1);
    palette.type = "flot";
    GraphicTool any(h, "graphics", "", &palette);
    EXPECT_EQ(any.hint(), "Forward line of own troops. " + std::string(catalogueEntry("flot")->prompt()));
    any.onDown(h.input(0, 300));
    any.onDown(h.input(200, 300));
    any.onKey({"Enter"});
    // The fallback "x" tells a stored empty name from a missing one, which would fail here.
    EXPECT_EQ(board::BoardView(h.store().present()).items()[1].get("name").stringOr("x"), "");
    EXPECT_EQ(h.nameFocus, 1);
    // The latest type comes first, so flot precedes the objective drawn before it.
    EXPECT_EQ(readRecent(h.recent), (std::vector<std::string>{"flot", "objective"}));
    // Reading the setting drops unknown types and repeats, keeping the first occurrence.
    EXPECT_EQ(readRecent("flot,nonsense,flot,boundary"), (std::vector<std::string>{"flot", "boundary"}));
}

TEST(GraphicTool, ARingTakesTheDefaultRingsAndASectorKeepsItsLimitsAtTheFurthestRange) {
    Host h;
    PaletteState palette;
    GraphicTool tool(h, "graphics", "", &palette);
    // The default rings do not belong to the Host, so a value set here lasts beyond this tool; the
    // later call replaces the test's own radii.
    setDefaultRings({300, 600});
    palette.type = "range-ring";
    tool.onDown(h.input(0, 0));
    const Value& ring = board::BoardView(h.store().present()).items()[0];
    EXPECT_EQ(ringRadii(ring.get("props")), (std::vector<double>{300, 600}));
    setDefaultRings({1000});
    h.chooseTool("graphics");
    palette.type = "range-sector";
    // The centre, a limit 100 pixels north, and a limit given by a click about 73 pixels out.
    for (Point p : {Point{0, 0}, Point{0, -100}, Point{70, -20}}) tool.onDown(h.input(p[0], p[1]));
    const auto pts = board::positionsOf(board::BoardView(h.store().present()).items()[1].get("pts"));
    ASSERT_EQ(pts.size(), 3u);
    // The nearer limit is pushed out along its bearing to the range of the further one, so both
    // radii agree to within 5 cm.
    EXPECT_NEAR(geo::distance(pts[0], pts[2]), geo::distance(pts[0], pts[1]), 0.05);
}

// One graphic of every catalogue type, drawn with clicks, survives a save and a read.
TEST(GraphicTool, EveryCatalogueTypeCanBeDrawnAndReadsBack) {
    Host h;
    PaletteState palette;
    GraphicTool tool(h, "graphics", "", &palette);
    std::vector<std::string> made;
    double y = 0;
    for (const CatalogueEntry& e : catalogue()) {
        palette.type = e.type;
        const std::size_t before = h.itemCount();
        // Types without a fixed number of clicks report a small one, so at least one click is
        // made.
        const int clicks = std::max(1, e.ruleInfo().clicks);
        // Stops as soon as a graphic appears, because some types finish by themselves and a
        // further click would start the next one. The y shift of 30 on odd clicks keeps three
        // points off one line.
        for (int i = 0; i < clicks && h.itemCount() == before; ++i) tool.onDown(h.input(40.0 * i, y + (i % 2) * 30));
        // Open-ended types wait for Enter after their minimum of clicks.
        if (h.itemCount() == before) tool.onKey({"Enter"});
        ASSERT_EQ(h.itemCount(), before + 1) << e.type;
        made.push_back(e.type);
        // Each type gets its own band of 200 pixels, clear of the graphics already drawn.
        y += 200;
    }
    const std::string text = board::serialiseBoard(h.store().present());
    const Board back = board::parseBoard(std::string_view(text));
    const json::List items = board::BoardView(back).items();
    // The counts must match before the loop pairs items with the recorded types by index.
    ASSERT_EQ(items.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(items[i].get("type").stringOr(""), made[i]);
        EXPECT_FALSE(board::positionsOf(items[i].get("pts")).empty()) << made[i];
    }
}

TEST(PaletteSearch, ScoresNamesBeforeAliasesBeforeTheRest) {
    EXPECT_EQ(searchPalette("nai").at(0)->type, "named-area-of-interest");
    const auto obstacle = searchPalette("obstacle");
    ASSERT_FALSE(obstacle.empty());
    // True while each result so far has a name that starts with the word. Once one does not, a
    // later match at the start would be out of order.
    bool prefixRun = true;
    for (const CatalogueEntry* e : obstacle) {
        const bool starts = e->name.rfind("Obstacle", 0) == 0;
        if (!starts) prefixRun = false;
        else EXPECT_TRUE(prefixRun) << e->type << " after a type whose name does not start with the word";
    }
    // A blank query matches the whole catalogue instead of nothing.
    EXPECT_EQ(searchPalette("  ").size(), catalogue().size());
    EXPECT_TRUE(searchPalette("zzqx").empty());
    // Each word of the query has to match, so one unknown word empties the result.
    EXPECT_TRUE(searchPalette("nai zzqx").empty());
    const auto chips = paletteChips({"flot"});
    // Recent types lead the chips, and the list is held to ten.
    EXPECT_EQ(chips.front(), "flot");
    EXPECT_LE(chips.size(), 10u);
}

// ---- Chinagraph --------------------------------------------------------------------------------

TEST(InkTool, PenPressureSamplingAndShortStrokes) {
    Host h;
    InkTool ink(h);
    ToolInput in = h.input(0, 0, PointerKind::Pen);
    in.pressure = 0.2;
    ink.onDown(in);
    // The pressure rises with x, so the last sample at 6 has 0.2 + 0.6 = 0.8.
    for (double x : {1.0, 2.0, 4.0, 6.0}) {
        ToolInput d = h.input(x, 0, PointerKind::Pen);
        d.pressure = 0.2 + x / 10;
        ink.onDrag(d);
    }
    // The release repeats the last point, which adds no sample, so points and pressures stay equal
    // in number.
    ink.onUp(h.input(6, 0, PointerKind::Pen));
    ASSERT_EQ(h.itemCount(), 1u);
    const Value& s = board::BoardView(h.store().present()).items()[0];
    EXPECT_EQ(board::positionsOf(s.get("pts")).size(), 4u);  // x = 1 is closer than 1.4 px
    EXPECT_EQ(s.get("pressure").size(), 4u);
    EXPECT_DOUBLE_EQ(s.get("pressure")[3].asNumber(), 0.8);

    // A finger while the pen was seen within five minutes pans.
    h.clock.ms += 1000;
    // The pen was in use a second ago, so a touch is taken for a resting hand or a pan and passed
    // to the map.
    EXPECT_EQ(ink.onDown(h.input(0, 0, PointerKind::Touch)), Press::Pass);
    // Moves the clock past the rest time counted from the pen's last use, after which a finger may
    // draw.
    h.clock.ms += kPenRestMs;
    EXPECT_EQ(ink.onDown(h.input(0, 0, PointerKind::Touch)), Press::Take);
    ink.onDrag(h.input(2, 0, PointerKind::Touch));  // under 2.5 px
    // At 3 pixels this sample is kept, so the stroke holds the points 0 and 3.
    ink.onDrag(h.input(3, 0, PointerKind::Touch));
    ink.onUp(h.input(3, 0, PointerKind::Touch));
    EXPECT_EQ(h.itemCount(), 1u);  // two points: dropped
    // A mouse stroke has no pressures.
    drag(ink, h, {0, 50}, {10, 50});
    ink.onDown(h.input(0, 80));
    for (double x : {5.0, 10.0, 15.0}) ink.onDrag(h.input(x, 80));
    ink.onUp(h.input(15, 80));
    ASSERT_EQ(h.itemCount(), 2u);
    EXPECT_FALSE(board::BoardView(h.store().present()).items()[1].has("pressure"));
}

TEST(Eraser, CuttingTheMiddleLeavesTwoPiecesWithInterpolatedPressure) {
    Host h;
    board::NewInk s;
    s.id = "ink1";
    s.pts = {at(0, 0), at(40, 0), at(80, 0)};
    // One pressure for each point; a cut between two points has to work out a value for the new
    // end.
    s.pressure = std::vector<double>{0.2, 0.6, 1.0};
    h.store().commit([s](const Board& b) { return board::addInk(b, s); });
    const Board out = eraseAt(h.store().present(), h.store().currentPhase.peek(), h.proj, {40, 0}, 6, EraseMode::Part);
    const json::List items = board::BoardView(out).items();
    ASSERT_EQ(items.size(), 2u);
    // The first piece keeps the stroke's id and the second gets a new one, so references to the
    // old id still find a stroke.
    EXPECT_EQ(board::ItemView(items[0]).id(), "ink1");
    EXPECT_NE(board::ItemView(items[1]).id(), "ink1");
    const auto first = board::positionsOf(items[0].get("pts"));
    ASSERT_EQ(first.size(), 2u);
    // The cut falls at x = 30, three quarters of the way from the first point to the second, and
    // the other piece starts 10 pixels beyond the centre, at 50.
    EXPECT_NEAR(h.proj.project(first[1])[0], 30, 1e-3);
    EXPECT_DOUBLE_EQ(items[0].get("pressure")[1].asNumber(), 0.5);  // 0.2 + 0.75 * 0.4
    EXPECT_DOUBLE_EQ(items[1].get("pressure")[0].asNumber(), 0.7);  // 0.6 + 0.25 * 0.4
    // The circle missing the stroke changes nothing; whole strokes go at once.
    const Board same = eraseAt(h.store().present(), h.store().currentPhase.peek(), h.proj, {40, 30}, 6, EraseMode::Part);
    // A miss returns the same board, so moving the eraser over empty map makes no undo step.
    EXPECT_TRUE(same.sameAs(h.store().present()));
    // At 4 pixels from the line the circle touches the stroke, which in this mode goes as a whole.
    const Board gone = eraseAt(h.store().present(), h.store().currentPhase.peek(), h.proj, {40, 4}, 6, EraseMode::Stroke);
    EXPECT_TRUE(board::BoardView(gone).items().empty());

    InkTool ink(h);
    // The key switches the same tool between drawing and erasing, and the hint changes with it.
    ink.onKey({"e"});
    EXPECT_EQ(ink.hint(), "Rub out ink strokes.");
    ink.mode = EraseMode::Part;
    drag(ink, h, {40, 0}, {40, 1});
    EXPECT_EQ(h.itemCount(), 2u);
    // The whole rub, from press to release, is undone in one step.
    h.store().undo();
    EXPECT_EQ(h.itemCount(), 1u);
    // Leaving the tool resets the eraser, so the next use starts with drawing.
    ink.deactivated();
    EXPECT_FALSE(ink.eraser);
}

// ---- labels --------------------------------------------------------------------------------------

TEST(LabelEditor, FinishingAndCancelling) {
    // Blank text and a cancel both end without a label; text with outer spaces is trimmed and
    // added.
    struct Case {
        const char* text;
        bool cancel;
        bool added;
    } cases[] = {{"   ", false, false}, {"HQ", true, false}, {" HQ ", false, true}};
    for (const Case& c : cases) {
        Host h;
        LabelEditor editor(h);
        // The tool places labels through the editor it is given, so the test can type and finish
        // on that editor directly.
        TextTool text(h, editor);
        text.setColour("#c8372d");
        EXPECT_EQ(text.onDown(h.input(10, 10)), Press::Take);
        text.onUp(h.input(10, 10));
        // Editing begins once the click is complete, and setText needs it to be open.
        ASSERT_TRUE(editor.editing());
        editor.setText(c.text);
        if (c.cancel) editor.cancel();
        else editor.finish();
        EXPECT_FALSE(editor.editing());
        ASSERT_EQ(h.itemCount(), c.added ? 1u : 0u) << c.text;
        if (c.added) {
            const Value& l = board::BoardView(h.store().present()).items()[0];
            EXPECT_EQ(l.get("text").stringOr(""), "HQ");
            EXPECT_EQ(l.get("colour").stringOr(""), "#c8372d");
            // Just a finished label leads back to the select tool.
            EXPECT_EQ(h.tool, "select");
        }
    }
}

TEST(LabelEditor, EmptyingAnExistingLabelDeletesIt) {
    Host h;
    board::NewLabel l;
    l.id = "l1";
    l.text = "OLD";
    h.store().commit([l](const Board& b) { return board::addLabel(b, l); });
    LabelEditor editor(h);
    ASSERT_TRUE(editor.open("l1"));
    EXPECT_EQ(editor.editing()->text, "OLD");
    // Cancelling leaves the label on the board with its old text, so the next open starts from the
    // same state.
    editor.cancel();
    EXPECT_EQ(h.itemCount(), 1u);
    editor.open("l1");
    editor.setText("");
    // Finishing with no text removes the existing label, where for a new one it would simply add
    // nothing.
    editor.finish();
    EXPECT_EQ(h.itemCount(), 0u);
}

TEST(LimitChars, CountsCharactersAndNeverSplitsOne) {
    EXPECT_EQ(limitChars("abcdef", 3), "abc");
    // The character takes four bytes, and a limit of 1 keeps the four together; a cut by bytes
    // would leave invalid UTF-8.
    EXPECT_EQ(limitChars("\xF0\x9F\x98\x80\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");  // two emoji
    // Two characters come to three bytes here, because the accented letter takes two of them.
    EXPECT_EQ(limitChars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    // Text below the limit comes back unchanged.
    EXPECT_EQ(limitChars("ab", 80), "ab");
}
