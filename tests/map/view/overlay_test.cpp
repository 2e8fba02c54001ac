// The mark overlay's content: which marks draw and in which order, node identity (an unchanged
// mark keeps its node, a pan redraws nothing), and the hit test with handles first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json_parse.h"
#include "map/view/mark_overlay_model.h"

namespace corvane::map {
namespace {

// Feeds boards parsed from JSON text through MarkOverlayModel::update and checks the nodes it
// keeps and what hitAt finds among them. A test takes input() as its starting point, changes a
// field or two and often updates the same model again, so the counters, versions and translation
// it reads depend on the calls before. hitAt answers for the input of the latest update. boardOf
// dereferences the parse result, so its text has to be valid JSON.
board::Board boardOf(const char* text) { return board::Board(*json::parse(text)); }

// Two darvs (the second at half opacity), two phases, a phase line, an objective below it, an ink
// stroke that shows only from the second phase, a label, and an item of a kind this version does
// not draw.
const char* const kBoard = R"({
 "v": 1, "id": "b1", "title": "T",
 "basemap": {"kind": "training-area"},
 "darvs": [{"id": "d1", "name": "One", "on": true}, {"id": "d2", "name": "Two", "on": true, "opacity": 0.5}],
 "phases": [{"id": "p0", "name": "A"}, {"id": "p1", "name": "B"}],
 "items": [
  {"id": "line", "kind": "graphic", "darv": "d2", "type": "pl", "name": "RED", "pts": [[0.01,0.01],[0.02,0.03]]},
  {"id": "obj", "kind": "graphic", "darv": "d1", "type": "objective", "name": "X", "pts": [[0.03,0.03],[0.04,0.03],[0.035,0.04]]},
  {"id": "ink", "kind": "ink", "darv": "d1", "from": "p1", "pts": [[0.05,0.05],[0.06,0.05],[0.06,0.06]]},
  {"id": "lab", "kind": "label", "darv": "d1", "text": "HELLO", "at": [0.045,0.02]},
  {"id": "new", "kind": "hologram", "darv": "d1"}
 ]
})";

// The tests leave rev at 1, so a pan or a zoom differs from the view before it in its centre or
// zoom alone, and the model has to tell the two apart by those values.
Projection viewAt(geo::Position centre, double zoom = 14, double w = 1000, double h = 700, std::uint64_t rev = 1) {
    return Projection(geo::View{centre, zoom}, w, h, rev);
}

OverlayInput input(const board::Board& b, std::string phase = "p0") {
    OverlayInput in;
    in.board = b;
    in.phase = std::move(phase);
    in.projection = viewAt({0.035, 0.035});
    return in;
}

// Keys come out in draw order, bottom first. An item's own node is "i:" and its id, an extra is
// "x:", the id and the extra's name, and the selection has the fixed key "selection".
std::vector<std::string> keys(const MarkOverlayModel& m) {
    std::vector<std::string> out;
    for (const auto& n : m.nodes()) out.push_back(n.key);
    return out;
}

TEST(MarkOverlay, DrawsVisibleMarksOrderedByLayerDarvAndItem) {
    MarkOverlayModel m;
    m.update(input(boardOf(kBoard)));
    // objective (layer 0), phase line (10), label (40); the ink starts in p1; the unknown kind
    // has no renderer.
    EXPECT_EQ(keys(m), (std::vector<std::string>{"i:obj", "i:line", "i:lab"}));
    const auto line = std::find_if(m.nodes().begin(), m.nodes().end(), [](auto& n) { return n.key == "i:line"; });
    EXPECT_DOUBLE_EQ(line->opacity, 0.5);

    // Marks without a "from" show in both phases. The ink joins them here and sorts between the
    // phase line at 10 and the label at 40.
    m.update(input(boardOf(kBoard), "p1"));
    EXPECT_EQ(keys(m), (std::vector<std::string>{"i:obj", "i:line", "i:ink", "i:lab"}));

    // During a transition out of p1 the ink still shows.
    OverlayInput leaving = input(boardOf(kBoard), "p0");
    leaving.leavingPhase = "p1";
    m.update(leaving);
    EXPECT_EQ(keys(m).size(), 4u);
}

TEST(MarkOverlay, HiddenDarvsAndFiltersLeaveMarksOut) {
    MarkOverlayModel m;
    std::string text = kBoard;
    // The 25 is the length of the text searched for, from the quote before name to the end of
    // true. Both have to change together, or the JSON breaks.
    text.replace(text.find(R"("name": "Two", "on": true)"), 25, R"("name": "Two", "on": false)");
    OverlayInput in = input(boardOf(text.c_str()));
    // The filter returns true for marks to keep. With the line gone through its darv and the label
    // through the filter, the objective is what remains in p0.
    in.filter = [](const json::Value& item) { return item.get("kind").stringOr("") != "label"; };
    m.update(in);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"i:obj"}));
}

TEST(MarkOverlay, OnlyChangedMarksAreRewrittenAndAPanRedrawsNothing) {
    MarkOverlayModel m;
    const board::Board b = boardOf(kBoard);
    EXPECT_EQ(m.update(input(b)), MarkOverlayModel::Update::Redrawn);
    // This is a copy, not a reference, so the versions from the first layout are still there to
    // compare after later updates.
    const auto before = m.nodes();
    EXPECT_EQ(m.counters().nodesRewritten, 3u);

    // A pan: same board, phase, zoom and size; only the centre moved.
    OverlayInput panned = input(b);
    panned.projection = viewAt({0.036, 0.035});
    EXPECT_EQ(m.update(panned), MarkOverlayModel::Update::Translated);
    EXPECT_EQ(m.counters().nodesRewritten, 3u);
    EXPECT_EQ(m.counters().fastMoves, 1u);
    EXPECT_LT(m.translation()[0], 0);  // the layer moves left as the centre moves east
    EXPECT_EQ(m.translation()[1], 0);

    // The label's text changes: a new board value, one node rewritten.
    const json::Value items = b.value().get("items");
    const json::Value lab = items[3].with("text", json::Value("BYE"));
    const board::Board edited(b.value().with("items", items.withElement(3, lab)));
    // The count goes from 3 to 4: the label is laid out again, while the objective and the line
    // are recognised as unchanged and keep their versions.
    EXPECT_EQ(m.update(input(edited)), MarkOverlayModel::Update::Redrawn);
    EXPECT_EQ(m.counters().nodesRewritten, 4u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(m.nodes()[i].version, before[i].version);
    EXPECT_NE(m.nodes()[2].version, before[2].version);
    // input() has brought the centre back to where the kept nodes were laid out, so they need no
    // offset. A leftover one would draw them beside their ground.
    EXPECT_EQ(m.translation(), (geo::Point{0, 0}));

    // A zoom re-lays every mark out.
    OverlayInput zoomed = input(edited);
    zoomed.projection = viewAt({0.035, 0.035}, 15);
    EXPECT_EQ(m.update(zoomed), MarkOverlayModel::Update::Redrawn);
    EXPECT_EQ(m.counters().nodesRewritten, 7u);
}

TEST(MarkOverlay, SelectionFormsTheLastNodeWithHandlesOnlyForOne) {
    MarkOverlayModel m;
    OverlayInput in = input(boardOf(kBoard));
    in.selection = {"line"};
    in.handles = true;
    m.update(in);
    ASSERT_EQ(m.nodes().back().key, "selection");
    // The count is stored now because the next update replaces the node it is read from.
    const std::size_t withHandles = m.nodes().back().picture.items.size();
    in.selection = {"line", "obj"};
    m.update(in);
    ASSERT_EQ(m.nodes().back().key, "selection");
    in.selection = {"line"};
    in.handles = false;
    m.update(in);
    EXPECT_LT(m.nodes().back().picture.items.size(), withHandles);
    // An id that is not on the board adds no selection node, so the last node is an ordinary mark
    // again.
    in.selection = {"gone"};
    m.update(in);
    EXPECT_NE(m.nodes().back().key, "selection");
}

TEST(MarkOverlay, HitTestFindsTheTopmostMarkAndPrefersVertexHandles) {
    MarkOverlayModel m;
    OverlayInput in = input(boardOf(kBoard));
    m.update(in);
    const Projection& p = *in.projection;
    const geo::Point labelAt = p.project({0.045, 0.02});
    auto hit = m.hitAt(labelAt, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->itemId, "lab");
    EXPECT_EQ(hit->part, Hit::Part::Body);
    EXPECT_FALSE(m.hitAt({2, 2}, {}));

    // After a pan that only moved the layer, the label is hit where it now shows.
    OverlayInput panned = in;
    panned.projection = viewAt({0.037, 0.035});
    ASSERT_EQ(m.update(panned), MarkOverlayModel::Update::Translated);
    // The nodes still have the pixel layout of the old centre. The hit test has to allow for the
    // layer's translation, or it would find the label at labelAt, where it no longer shows.
    const geo::Point moved = panned.projection->project({0.045, 0.02});
    ASSERT_TRUE(m.hitAt(moved, {}));
    EXPECT_EQ(m.hitAt(moved, {})->itemId, "lab");
    EXPECT_FALSE(m.hitAt(labelAt, {}));
    // This returns the model to the view that p and labelAt belong to, so the points projected
    // below match its nodes.
    m.update(in);

    in.selection = {"line"};
    in.handles = true;
    m.update(in);
    HitOptions handles;
    handles.handles = true;
    const geo::Point end = p.project({0.02, 0.03});
    hit = m.hitAt({end[0] + 10, end[1]}, handles);  // within 6 + 6 of the vertex
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, Hit::Part::Handle);
    EXPECT_EQ(hit->handleKind, graphics::Handle::Vertex);
    // The index counts the item's pts from 0, so 1 is the second point, [0.02,0.03].
    EXPECT_EQ(hit->index, 1);
    // At 13 px the point is past the reach of 12, but the line's body may still be hit, so a hit
    // as such is allowed and just the handle is ruled out. The && keeps an empty result from being
    // dereferenced.
    EXPECT_FALSE(m.hitAt({end[0] + 13, end[1]}, handles) && m.hitAt({end[0] + 13, end[1]}, handles)->part == Hit::Part::Handle);
}

TEST(MarkOverlay, NodesKnowWhatTheyCover) {
    MarkOverlayModel m;
    OverlayInput in = input(boardOf(kBoard));
    m.update(in);
    const geo::Point label = in.projection->project({0.045, 0.02});
    const geo::Point lineEnd = in.projection->project({0.02, 0.03});
    for (const auto& n : m.nodes()) {
        const geo::Point at = n.key == "i:lab" ? label : lineEnd;
        if (n.key != "i:lab" && n.key != "i:line") continue;
        EXPECT_LE(n.bounds[0], at[0]) << n.key;
        EXPECT_GE(n.bounds[2], at[0]) << n.key;
        EXPECT_LE(n.bounds[1], at[1]) << n.key;
        EXPECT_GE(n.bounds[3], at[1]) << n.key;
        // and not the whole world
        EXPECT_LT(n.bounds[2] - n.bounds[0], 1000) << n.key;
    }
    // An empty list gives a left edge greater than its right edge, so no point lies inside it.
    EXPECT_GT(displayListBounds({})[0], displayListBounds({})[2]);
}

TEST(MarkOverlay, NothingWithoutAProjection) {
    MarkOverlayModel m;
    OverlayInput in = input(boardOf(kBoard));
    in.projection.reset();
    m.update(in);
    EXPECT_TRUE(m.nodes().empty());
    EXPECT_FALSE(m.hitAt({0, 0}, {}));
}

TEST(MarkOverlay, AnotherKindRegistersThroughTheSameContract) {
    struct Hologram final : graphics::MarkKind {
        std::string_view kind() const override { return "hologram"; }
        // 50 is above the label's 40, which puts "i:new" last in the expected order.
        int z(const json::Value&) const override { return 50; }
        bool spans() const override { return false; }  // decides its own presence
        std::optional<graphics::DisplayList> render(const json::Value&, const graphics::RenderContext& ctx) const override {
            graphics::DisplayList d;
            d.text(ctx.projection->project({0.03, 0.03}), "H", {});
            return d;
        }
        std::vector<graphics::MarkExtra> extras(const json::Value&, const graphics::RenderContext&) const override {
            // An extra has its own layer and opacity. At -5 it sorts below the objective's 0, so
            // one item yields both the bottom node and the top one.
            return {{"trail", -5, {}, 0.5}};
        }
        std::optional<double> hitTest(const json::Value&, const Point&, double, const graphics::RenderContext&) const override {
            return std::nullopt;
        }
        graphics::DisplayList highlight(const json::Value&, const graphics::RenderContext&) const override { return {}; }
        std::vector<graphics::Handle> handles(const json::Value&, const graphics::RenderContext&) const override { return {}; }
        std::optional<json::Value> reshape(const json::Value&, const graphics::ReshapeRequest&) const override {
            return std::nullopt;
        }
        std::optional<json::Value> removeHandle(const json::Value&, int) const override { return std::nullopt; }
        graphics::Description describe(const json::Value&, std::string_view) const override { return {}; }
        std::optional<Position> anchor(const json::Value&) const override { return std::nullopt; }
    };
    static const Hologram hologram;
    // The new kind goes into a local copy of the registry, so the other tests still find
    // "hologram" without a renderer. The kind is static because registerKind is given a pointer to
    // it.
    MarkKindRegistry kinds = markKindRegistry();
    kinds.registerKind(&hologram);
    MarkOverlayModel m(kinds);
    m.update(input(boardOf(kBoard)));
    EXPECT_EQ(keys(m), (std::vector<std::string>{"x:new:trail", "i:obj", "i:line", "i:lab", "i:new"}));
    EXPECT_DOUBLE_EQ(m.nodes().front().opacity, 0.5);
}

}  // namespace
}  // namespace corvane::map
