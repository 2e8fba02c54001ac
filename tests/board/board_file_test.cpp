/*
 * Checks how a board file's text becomes a board and how a board becomes text again. Most tests
 * build a small board with boardText, splice in one change, pass it through read and compare
 * either the exact refusal message or the exact output of serialiseBoard. Text of the current
 * format is checked and completed, while text with version 1 or no version at all is first
 * converted, using the time and id from fixed() where the file has none. Since outputs are
 * compared byte for byte, member order, default values and number rounding are all part of what
 * these tests pin down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "board/board.h"
#include "board/board_file.h"
#include "core/json_parse.h"
#include "core/json_write.h"

using namespace corvane::board;
using corvane::json::Value;

namespace {

// Opened in binary so that line endings reach the byte-for-byte comparisons unchanged. A missing
// file only records a failure here, because an ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty string.
std::string fixture(const char* name) {
    std::ifstream in(std::string(CORVANE_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A valid board, compact, with `items` and any extra board members spliced in.
std::string boardText(std::string_view items = "[]", std::string_view extra = "") {
    // The members stand in the order the writer uses, and other tests cut exact pieces out of this
    // text, so changing a name, an order or a space here breaks their searches and hard-coded
    // lengths. `extra` lands straight after the items value and must bring its own leading comma,
    // as in `,"ext":{}`.
    std::string t = R"({"v":2,"id":"b1","title":"T","sub":"","created":"c","modified":"m",)"
                    R"("basemap":{"kind":"training-area"},"darvs":[{"id":"t1","name":"D","on":true}],)"
                    R"("active":"t1","phases":[{"id":"p0","name":"P","note":""}],"items":)";
    t += items;
    t += extra;
    t += "}";
    return t;
}

ParseBoardResult read(std::string_view text, const ParseBoardOptions& o = {}) { return tryParseBoard(text, o); }

// A board that reads without error gives "(read)", so a case that should have been refused shows
// up as a plain text mismatch instead of a dereference of an empty error.
std::string messageOf(std::string_view text) {
    auto r = read(text);
    return r.ok() ? std::string("(read)") : r.error->message();
}

// Pins the two values a version-1 conversion would otherwise make up, the current time and a new
// id, so that whole converted boards can be compared with a constant.
ParseBoardOptions fixed() {
    ParseBoardOptions o;
    o.now = std::string("2026-06-01T08:00:00.000Z");
    o.id = "bfixed";
    return o;
}

}  // namespace

// The cases follow the order of the checks: JSON first, then whether it is a board, then the
// version, and field faults last. `{"v":3}` has no lists at all and is still reported as newer, so
// the version has to be looked at before the members are. A version given as the string "2" does
// not count as a version.
TEST(BoardFile, RefusesWhatIsNotABoard) {
    using C = BoardParseError::Code;
    const std::string notBoard = "This is not a board file.";
    const std::string notJson = "This is not a board file: it is not valid JSON.";
    // 300 levels is beyond the 256 the reader will descend into, but the brackets balance, so the
    // text is valid JSON. The top-level value is an array, and that decides the answer: not a
    // board, rather than a nesting fault.
    std::string deep(300, '[');
    deep += std::string(300, ']');
    struct Case {
        std::string text;
        C code;
        std::string message;
    } cases[] = {
        {"", C::NotJson, notJson},
        {"{", C::NotJson, notJson},
        {"{\"v\":2,}", C::NotJson, notJson},
        {"{\"title\":\"\xC3\x28\"}", C::NotJson, notJson},  // invalid UTF-8
        {deep, C::NotABoard, notBoard},                     // valid JSON, too deep to read, and no object
        {"[]", C::NotABoard, notBoard},
        {"null", C::NotABoard, notBoard},
        {"5", C::NotABoard, notBoard},
        {"\"board\"", C::NotABoard, notBoard},
        {"true", C::NotABoard, notBoard},
        {"{}", C::NotABoard, notBoard},
        {R"({"v":"2"})", C::NotABoard, notBoard},
        {R"({"v":1,"items":[],"darvs":[]})", C::NotABoard, notBoard},
        {R"({"v":0,"items":[],"darvs":[],"phases":[]})", C::NotABoard, notBoard},
        {R"({"v":3})", C::NewerVersion,
         "This board was made by a newer version of Corvane (format 3). Update Corvane to open it."},
        {R"({"v":2.5,"items":[],"darvs":[],"phases":[]})", C::NewerVersion,
         "This board was made by a newer version of Corvane (format 2.5). Update Corvane to open it."},
    };
    for (const auto& c : cases) {
        auto r = read(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error->code(), c.code) << c.text;
        EXPECT_EQ(r.error->message(), c.message) << c.text;
        // Refusals of the whole file carry no list of issues; that list is filled when single
        // fields are at fault.
        EXPECT_TRUE(r.error->issues().empty());
    }
    // A valid board with v 3 is still newer.
    std::string v3 = boardText();
    // The 5 is the length of `"v":2`, quotes included. Everything else in the board stays valid,
    // so the version alone must cause the refusal.
    v3.replace(v3.find("\"v\":2"), 5, "\"v\":3");
    EXPECT_EQ(read(v3).error->codeName(), "newer-version");
    // Values already parsed go through the same steps.
    EXPECT_EQ(tryParseBoard(Value(corvane::json::Array{})).error->codeName(), "not-a-board");
#ifndef __EMSCRIPTEN__  // the em++ build runs without exception support
    try {
        parseBoard(std::string_view("[]"));
        FAIL();
    } catch (const BoardParseError& e) {
        EXPECT_EQ(e.codeName(), "not-a-board");
        EXPECT_EQ(std::string(e.what()), notBoard);
    }
#endif
}

TEST(BoardFile, FaultsNameThePathAndWording) {
    const std::string valid = boardText();
    // Works on a copy of the valid board and replaces the first match only. If `from` is not
    // found, the replace that follows throws std::out_of_range, so the expectation before it is
    // there to name the missing text.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string t = valid;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // The three circles in front are of a kind the reader does not check in detail, and they pass.
    // They move the faulty graphic to index 3, which proves that the path counts items by their
    // place in the file. Points are longitude then latitude, so the 95 at pts[0][1] breaks the
    // limit of 90.
    const std::string lat95 = boardText(
        R"([{"id":"a","kind":"circle"},{"id":"b","kind":"circle"},{"id":"c","kind":"circle"},
            {"id":"d","kind":"graphic","darv":"t1","type":"boundary","pts":[[1,95],[1,2]]}])");
    // The message names the first problem and counts the rest. In the case with `"on":"yes"` the
    // name is gone as well, but a missing name has a default, so the "1 more" is the opacity of
    // 1.5. With the three-cornered image, the missing src comes first and the corners are the one
    // more.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {with(R"([{"id":"t1","name":"D","on":true}])", "[]"),
         "This board file has a fault at darvs: Too small: expected array to have >=1 items."},
        {lat95, "This board file has a fault at items[3].pts[0][1]: Too big: expected number to be <=90."},
        {with(R"("id":"b1",)", ""), "This board file has a fault at id: Invalid input: expected string, received undefined."},
        {with(R"("id":"b1")", R"("id":"")"),
         "This board file has a fault at id: Too small: expected string to have >=1 characters."},
        {with(R"("title":"T")", R"("title":7)"),
         "This board file has a fault at title: Invalid input: expected string, received number."},
        {with(R"("name":"D","on":true)", R"("on":"yes","opacity":1.5)"),
         "This board file has a fault at darvs[0].on: Invalid input: expected boolean, received string "
         "(and 1 more)."},
        {with(R"({"kind":"training-area"})", R"({"kind":"image","corners":[[0,0],[1,1],[2,2]]})"),
         "This board file has a fault at basemap.src: Invalid input: expected string, received undefined "
         "(and 1 more)."},
        {with(R"({"kind":"training-area"})", R"({"style":"x"})"),
         "This board file has a fault at basemap.kind: Invalid input: expected string, received undefined."},
        {with(R"({"kind":"training-area"})", "null"),
         "This board file has a fault at basemap: Invalid input: expected object, received null."},
        // A missing list is said to be a list.
        {with(R"("darvs":[{"id":"t1","name":"D","on":true}],)", ""),
         "This board file has a fault at darvs: Invalid input: expected array, received undefined."},
        {with(R"(,"items":[])", ""), "This board file has a fault at items: Invalid input: expected array, received undefined."},
        {with(R"({"kind":"training-area"})", R"({"kind":"image","src":"a.png"})"),
         "This board file has a fault at basemap.corners: Invalid input: expected array, received undefined."},
        {with(R"("items":[])", R"("items":[5])"),
         "This board file has a fault at items[0]: Invalid input: expected object, received number."},
        {boardText(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"","pos":{"p0":[-181,0,3]}}])"),
         "This board file has a fault at items[0].sidc: Too small: expected string to have >=1 characters "
         "(and 2 more)."},
        {boardText(R"([{"kind":""}])"),
         "This board file has a fault at items[0].id: Invalid input: expected string, received undefined "
         "(and 1 more)."},
        {boardText("[]", R"(,"view":{"centre":[1],"zoom":"3"},"ext":[])"),
         "This board file has a fault at view.centre: Too small: expected array to have >=2 items "
         "(and 2 more)."},
    };
    for (const auto& c : cases) EXPECT_EQ(messageOf(c.text), c.message) << c.text;

    // Every problem is collected, each with its own path.
    auto r = read(boardText(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"","pos":{"p0":[-181,0,3]}},
        {"id":"l","kind":"label","darv":1,"text":"x","at":null,"size":"big"},
        {"id":"g","kind":"graphic","darv":"t1","type":"x","pts":[],"style":{"dash":[1,"2"]}}])"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->codeName(), "invalid");
    // Path and message are joined into one string each, so that a failure prints the complete list
    // in order. The first item shows that checks go on after a fault: p0 is reported for having
    // three numbers, and its first number, -181, is then reported as too small.
    std::vector<std::string> got;
    for (const auto& i : r.error->issues()) got.push_back(i.path + " | " + i.message);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "items[0].sidc | Too small: expected string to have >=1 characters",
                       "items[0].pos.p0 | Too big: expected array to have <=2 items",
                       "items[0].pos.p0[0] | Too small: expected number to be >=-180",
                       "items[1].darv | Invalid input: expected string, received number",
                       "items[1].at | Invalid input: expected array, received null",
                       "items[1].size | Invalid input: expected number, received string",
                       "items[2].style.dash[1] | Invalid input: expected number, received string",
                   }));
}

TEST(BoardFile, FillsDefaultsAndOrdersFields) {
    // The members are given in nearly reverse order and several are left out. The result must have
    // the fixed order and the defaults, with the first darv's id as `active`. Members the format
    // does not know (`more`, `x`, `extra`) are kept and come after the known ones of their own
    // object.
    const std::string text = R"({"extra":1,"items":[{"pos":{"p0":null},"sidc":"S","darv":"t1","kind":"unit","id":"u","x":2}],)"
                             R"("phases":[{"offsetMin":-30,"id":"p0"}],"darvs":[{"opacity":0.5,"id":"t1","more":true}],)"
                             R"("basemap":{"kind":"world"},"modified":"m","created":"c","id":"b","v":2})";
    auto r = read(text);
    ASSERT_TRUE(r.ok()) << r.error->message();
    EXPECT_EQ(serialiseBoard(*r.board, 0),
              R"({"v":2,"id":"b","title":"Untitled board","sub":"","created":"c","modified":"m",)"
              R"("basemap":{"kind":"world"},"darvs":[{"id":"t1","name":"Darv","on":true,"opacity":0.5,"more":true}],)"
              R"("active":"t1","phases":[{"id":"p0","name":"Phase","note":"","offsetMin":-30}],)"
              R"("items":[{"id":"u","kind":"unit","darv":"t1","sidc":"S","designation":"","higher":"",)"
              R"("note":"","pos":{"p0":null},"x":2}],"extra":1})");
}

TEST(BoardFile, AStoredTopographicStyleReadsAsTheLookWithoutAStyle) {
    // Swaps the basemap in an otherwise valid board and returns it as written after reading. A
    // board that fails to read gives an empty string, which matches none of the expected texts.
    auto basemapOf = [](std::string_view basemap) {
        std::string t = boardText();
        const std::string training = R"({"kind":"training-area"})";
        t.replace(t.find(training), training.size(), basemap);
        auto r = read(t);
        EXPECT_TRUE(r.ok()) << t;
        return r.ok() ? corvane::json::write(BoardView(*r.board).basemap().value()) : std::string();
    };
    // The style is dropped only when the kind is "world" and the style is "topographic". Other
    // members, other styles of that kind, and the same style under another kind come through
    // untouched.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"kind":"world","style":"topographic"})", R"({"kind":"world"})"},
        {R"({"kind":"world","style":"topographic","x":1})", R"({"kind":"world","x":1})"},
        {R"({"kind":"world"})", R"({"kind":"world"})"},
        {R"({"kind":"world","style":"relief"})", R"({"kind":"world","style":"relief"})"},
        {R"({"kind":"other","style":"topographic"})", R"({"kind":"other","style":"topographic"})"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(basemapOf(in), out) << in;
}

TEST(BoardFile, RepairsActive) {
    const std::string twoDarvs = R"("darvs":[{"id":"t1","name":"D","on":true},{"id":"t2","name":"E","on":true}])";
    // Puts in a second darv and replaces the whole `active` member, comma included, so an empty
    // argument leaves the member out. The 14 is the length of `"active":"t1",`, which must change
    // together with boardText.
    auto activeOf = [&](std::string_view activeMember) {
        std::string t = boardText();
        t.replace(t.find(R"("darvs")"), std::string_view(R"("darvs":[{"id":"t1","name":"D","on":true}])").size(), twoDarvs);
        t.replace(t.find(R"("active":"t1",)"), 14, activeMember);
        auto r = read(t);
        EXPECT_TRUE(r.ok()) << t;
        return r.ok() ? std::string(BoardView(*r.board).active()) : std::string();
    };
    EXPECT_EQ(activeOf(R"("active":"t2",)"), "t2");
    // An `active` that names no darv in the board, or is missing, falls back to the first darv,
    // here t1, and the board still reads without an error.
    EXPECT_EQ(activeOf(R"("active":"gone",)"), "t1");
    EXPECT_EQ(activeOf(""), "t1");
    // The repaired member stays in its place.
    auto r = read(boardText());
    std::string t = boardText();
    t.replace(t.find(R"("active":"t1")"), 13, R"("active":"x")");
    EXPECT_EQ(serialiseBoard(*read(t).board, 0), serialiseBoard(*r.board, 0));
}

TEST(BoardFile, KeepsUnknownKindsAndFieldsByteForByte) {
    // The fixture must itself be stored in the writer's form with an indent of 1, since the output
    // is compared with the file's own text. Editing it by hand with other spacing or a trailing
    // newline makes this test fail.
    const std::string text = fixture("unknown-kinds.darv");
    auto r = read(text);
    ASSERT_TRUE(r.ok()) << r.error->message();
    EXPECT_EQ(serialiseBoard(*r.board, 1), text);
    // Keeping an item through a read and a write does not mean it counts as visible: the fixture's
    // first item is in the board and yet is not shown in phase p0.
    EXPECT_FALSE(isVisibleInPhase(*r.board, BoardView(*r.board).items()[0], "p0"));
    // With a byte-order mark the board reads the same, and is written without one.
    auto bom = read("\xEF\xBB\xBF" + text);
    ASSERT_TRUE(bom.ok());
    EXPECT_EQ(serialiseBoard(*bom.board, 1), text);
}

TEST(BoardFile, ReadWriteReadWriteIsStable) {
    for (const char* name : {"unknown-kinds.darv", "version1-sample.darv"}) {
        // The options matter only for a version-1 text that lacks a time or an id. The second read
        // below gets none, because the written form must be complete on its own.
        auto first = read(fixture(name), fixed());
        ASSERT_TRUE(first.ok()) << name << ": " << first.error->message();
        for (int indent : {0, 1}) {
            const std::string once = serialiseBoard(*first.board, indent);
            auto second = read(once);
            ASSERT_TRUE(second.ok()) << once;
            EXPECT_EQ(serialiseBoard(*second.board, indent), once) << name;
            // A board that is already complete and in order is kept as the very same value.
            EXPECT_TRUE(tryParseBoard(second.board->value()).board->value().sameAs(second.board->value()));
        }
    }
    EXPECT_EQ(serialiseBoard(*read(boardText()).board, 1).back(), '}');  // no trailing newline
}

TEST(BoardFile, ConvertsVersion1) {
    auto r = read(fixture("version1-sample.darv"), fixed());
    ASSERT_TRUE(r.ok()) << r.error->message();
    EXPECT_EQ(serialiseBoard(*r.board, 1), fixture("version1-sample.expected.darv"));
    // The comparison above already covers the complete text. These checks read the same board
    // through the typed views, so a failure points to the symbol code, the positions, the type or
    // the phase reference. The enemy unit has positions for p0 and p3 only, and the phases between
    // them are not filled in.
    const BoardView b(*r.board);
    const UnitView enemy(b.items()[0]);
    EXPECT_EQ(enemy.sidc(), "10061000141205000000");
    EXPECT_EQ(corvane::json::write(enemy.pos()), R"({"p0":[0.0777043,0.0363818],"p3":[0.0696194,0.0381784]})");
    const GraphicView startLine(b.items()[2]);
    EXPECT_EQ(startLine.type(), "start-line");
    EXPECT_EQ(startLine.from(), "p0");
}

TEST(BoardFile, Version1BoardFields) {
    // Without id, created or modified the options stand in; with them, they are kept.
    auto r = read(R"({"items":[],"darvs":[{"id":"d"}],"phases":[{}],"active":4,"title":null})", fixed());
    ASSERT_TRUE(r.ok()) << r.error->message();
    EXPECT_EQ(serialiseBoard(*r.board, 0),
              R"({"v":2,"id":"bfixed","title":"Untitled board","sub":"","created":"2026-06-01T08:00:00.000Z",)"
              R"("modified":"2026-06-01T08:00:00.000Z","basemap":{"kind":"training-area"},)"
              R"("darvs":[{"id":"d","name":"Darv","on":true}],"active":"d",)"
              R"("phases":[{"id":"p0","name":"Phase","note":""}],"items":[]})");
    auto kept = read(R"({"v":1,"id":"old","created":"c","modified":"m","basemap":{"kind":"world"},)"
                     R"("items":[],"darvs":[{"id":"d"}],"phases":[{}]})",
                     fixed());
    ASSERT_TRUE(kept.ok());
    const BoardView k(*kept.board);
    EXPECT_EQ(k.id(), "old");
    EXPECT_EQ(k.created(), "c");
    // The input says "world", but the conversion does not carry a version-1 basemap over and the
    // board gets the training area.
    EXPECT_EQ(k.basemap().kind(), "training-area");
    // No id anywhere: a new board id.
    auto fresh = read(R"({"items":[],"darvs":[{"id":"d"}],"phases":[{}]})");
    ASSERT_TRUE(fresh.ok());
    // A generated id is the letter b followed by ten more characters, 11 in all. Its content
    // differs from run to run, so only the length and the first letter can be checked.
    EXPECT_EQ(BoardView(*fresh.board).id().size(), 11u);
    EXPECT_EQ(BoardView(*fresh.board).id()[0], 'b');
    // A version-1 board that converts to something invalid is refused with the path.
    EXPECT_EQ(messageOf(R"({"items":[],"darvs":[],"phases":[{}]})"),
              "This board file has a fault at darvs: Too small: expected array to have >=1 items.");
}

// jsToNumber must agree with JavaScript's Number(). An array is turned into text first: `["7"]`
// becomes "7" and gives 7, `[null]` becomes the empty text and gives 0, while `[true]` and `[1,2]`
// become "true" and "1,2", which are not numbers. Surrounding white space is ignored, including
// the no-break and ideographic spaces, and a sign in front of a hexadecimal number makes it
// invalid.
TEST(BoardFile, JsNumberConversion) {
    const double nan = std::nan("");
    struct Case {
        const char* json;
        double expected;
    } cases[] = {
        {"2.7", 2.7},
        {R"("2.7")", 2.7},
        {R"(" 3 ")", 3},
        {R"("")", 0},
        {R"("  \n\t")", 0},
        {"true", 1},
        {"false", 0},
        {"null", 0},
        {"[]", 0},
        {"[5]", 5},
        {R"(["7"])", 7},
        {"[[2]]", 2},
        {"[null]", 0},
        {"[1,2]", nan},
        {"[true]", nan},
        {"{}", nan},
        {R"("0x2")", 2},
        {R"("0X1f")", 31},
        {R"("0b101")", 5},
        {R"("0o17")", 15},
        {R"("-0x2")", nan},
        {R"("0x")", nan},
        {R"("1e1")", 10},
        {R"(".5")", 0.5},
        {R"("5.")", 5},
        {R"("+4")", 4},
        {R"("-4.5e-1")", -0.45},
        {R"("007")", 7},
        {R"("1e999")", INFINITY},
        {R"("-Infinity")", -INFINITY},
        {R"("infinity")", nan},
        {R"("1,5")", nan},
        {R"("abc")", nan},
        {R"("1e")", nan},
        {R"("\u00a03\u3000")", 3},
        {R"("e5")", nan},
        {R"(".")", nan},
    };
    for (const auto& c : cases) {
        auto v = corvane::json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        const double got = jsToNumber(*v);
        // NaN is not equal to itself, so EXPECT_EQ could never pass for those cases and they need
        // a test of their own.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.json << " gave " << got;
        else EXPECT_EQ(got, c.expected) << c.json;
    }
}

TEST(BoardFile, Version1PhaseReferences) {
    // `from` read as JavaScript's Number() would, rounded down, 0 when not a number, then limited
    // to the phases there are (four here).
    struct Case {
        const char* from;  // member text, or "" for none
        const char* phase;
    } cases[] = {
        {"", "p0"},
        {R"(,"from":2)", "p2"},
        {R"(,"from":2.7)", "p2"},
        {R"(,"from":"2.7")", "p2"},
        {R"(,"from":" 3 ")", "p3"},
        {R"(,"from":"")", "p0"},
        {R"(,"from":true)", "p1"},
        {R"(,"from":null)", "p0"},
        {R"(,"from":[])", "p0"},
        {R"(,"from":[2])", "p2"},
        {R"(,"from":"0x2")", "p2"},
        {R"(,"from":"1e1")", "p3"},
        {R"(,"from":-5)", "p0"},
        {R"(,"from":"-0.5")", "p0"},
        {R"(,"from":{})", "p0"},
        {R"(,"from":"two")", "p0"},
        {R"(,"from":"1e999")", "p3"},
        {R"(,"from":"-Infinity")", "p0"},
    };
    // The four empty phases become p0 to p3. Rounding comes before limiting: 2.7 gives p2, "-0.5"
    // goes down to -1 and is raised to p0, and both 10 and infinity are cut to the last phase, p3.
    for (const auto& c : cases) {
        std::string t = R"({"items":[{"id":"g","kind":"line","darv":"d","pts":[])";
        t += c.from;
        t += R"(}],"darvs":[{"id":"d"}],"phases":[{},{},{},{}]})";
        auto r = read(t, fixed());
        ASSERT_TRUE(r.ok()) << t << ": " << r.error->message();
        EXPECT_EQ(GraphicView(BoardView(*r.board).items()[0]).from(), c.phase) << c.from;
    }
}

// The flags follow JavaScript truth: `hq` set to 1 or `[]` and `planned` set to "no" or `{}` count
// as set, while 0 and "" do not. The lower-case "h" and the number 4 give the same digit as "F",
// "ARMOUR" and null give the same digits as "inf", and "div" gives the same digits as no `ech` at
// all.
TEST(BoardFile, Version1Units) {
    struct Case {
        const char* fields;
        const char* sidc;
    } cases[] = {
        {R"("a":"F","fn":"inf")", "10031000001211000000"},
        {R"("a":"U","fn":"recce","ech":"bde","hq":true,"planned":true)", "10011012181213000000"},
        {R"("a":"N","fn":"log","ech":"sec","hq":1,"planned":"")", "10041002131634000000"},
        {R"("a":"h","fn":"ARMOUR","ech":"div","hq":0,"planned":"no")", "10031010001211000000"},
        {R"("a":4,"fn":null,"hq":[],"planned":{})", "10031012001211000000"},
    };
    for (const auto& c : cases) {
        std::string t = R"({"items":[{"id":"u","kind":"unit","darv":"d","pos":{},)";
        t += c.fields;
        t += R"(}],"darvs":[{"id":"d"}],"phases":[{}]})";
        auto r = read(t, fixed());
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_EQ(UnitView(BoardView(*r.board).items()[0]).sidc(), c.sidc) << c.fields;
    }
    // Position keys: whole numbers in range, in increasing order; blank keys and others dropped;
    // of "2" and "02" the later one wins; a value that is no position is null.
    auto r = read(R"({"items":[{"id":"u","kind":"unit","darv":"d","des":7,"note":"n",)"
                  R"("pos":{"2":[0,7000],"":[1,1]," 1 ":[0,0],"1.5":[0,0],"-1":[0,0],"4":[0,0],)"
                  R"("02":[10,7000],"0":"here","x":[0,0]}}],"darvs":[{"id":"d"}],"phases":[{},{},{}]})",
                  fixed());
    ASSERT_TRUE(r.ok()) << r.error->message();
    // Version-1 positions are metres with y growing southwards, and y 7000 lies on latitude 0. So
    // [10,7000] becomes [0.0000898,0], and [0,0] becomes latitude 0.0628821, which is 7000 m at
    // about 111 km to the degree. With three phases, key "4" is out of range and dropped. The
    // number in `des` is no text, so the designation is left empty.
    EXPECT_EQ(corvane::json::write(BoardView(*r.board).items()[0]),
              R"({"id":"u","kind":"unit","darv":"d","sidc":"10031000001211000000","designation":"",)"
              R"("higher":"","note":"n","pos":{"p0":null,"p1":[0,0.0628821],"p2":[0.0000898,0]}})");
}

TEST(BoardFile, Version1PositionsStayOnTheGlobe) {
    // Metres far off the area still convert to a readable position: wrapped, clamped, rounded.
    auto r = read(R"({"items":[{"id":"k","kind":"ink","darv":"d","from":0,)"
                  R"("pts":[[1e12,1e12],[-1e12,-1e12],[1e300,5],[20037508.342789244,7000],[1,2,3],[1],"x",[null,1]]}],)"
                  R"("darvs":[{"id":"d"}],"phases":[{}]})",
                  fixed());
    ASSERT_TRUE(r.ok()) << r.error->message();
    const auto pts = InkView(BoardView(*r.board).items()[0]).pts();
    // Of the eight points, the last four are dropped: one has three numbers, one has a single
    // number, one is a string and one holds null. The size is asserted first because the lines
    // below index up to pts[3].
    ASSERT_EQ(pts.size(), 4u);
    for (const auto& p : pts) {
        EXPECT_TRUE(p[0] >= -180 && p[0] <= 180) << p[0];
        EXPECT_TRUE(p[1] >= -90 && p[1] <= 90) << p[1];
    }
    // A large y lies far to the south, so it is clamped to -90, and a large negative one to 90.
    EXPECT_EQ(pts[0][1], -90);
    EXPECT_EQ(pts[1][1], 90);
    // This x is half the length of the equator, exactly 180 degrees. It has to stay 180 and not
    // wrap round to -180.
    EXPECT_EQ(pts[3][0], 180);
}

TEST(BoardFile, ValuesGivenDirectlyAreCheckedToo) {
    const Value good = *corvane::json::parse(boardText());
    ASSERT_TRUE(tryParseBoard(good).ok());
    // A number that no file can hold.
    const Value nan = good.with("orbat", Value(corvane::json::Array{Value(1), Value(std::nan(""))}));
    auto r = tryParseBoard(nan);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message(), "This board file has a fault at orbat[1]: Invalid input: expected number, received NaN.");
    const Value inf = good.with(
        "view", Value::object({{"centre", Value(corvane::json::Array{Value(INFINITY), Value(0)})}, {"zoom", Value(1)}}));
    EXPECT_EQ(tryParseBoard(inf).error->issues().at(0).path, "view.centre[0]");
    // Nesting deeper than a file may hold.
    Value deep;
    // Wraps the value in 1000 arrays without any text, so the JSON reader's own depth limit never
    // comes into play and the board check has to refuse the nesting itself.
    for (int i = 0; i < 1000; ++i) deep = Value(corvane::json::Array{deep});
    auto d = tryParseBoard(good.with("ext", Value::object({{"deep", deep}})));
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error->codeName(), "invalid");
}

TEST(BoardFile, DeepNestingUpToTheLimit) {
    // The reader refuses nesting beyond 256 levels; everything up to it reads, writes, copies
    // and is destroyed without trouble, in every field that holds any value.
    auto nest = [](int levels, bool objects) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += objects ? "{\"a\":" : "[";
        s += "1";
        for (int i = 0; i < levels; ++i) s += objects ? "}" : "]";
        return s;
    };
    const int limit = 256;
    // Makes a board whose total depth is `levels`, of which `above` are taken up by the board
    // around the value. For `mods` these are the board, the item list, the item and the mods
    // object, so a limit of 256 leaves 252 levels for the nested value. A wrong `above` would move
    // the tested edge by one and fail one side of it.
    auto build = [&](const std::string& field, int above, int levels, bool objects) {
        const std::string v = nest(levels - above, objects);
        if (field == "orbat" || field == "sync" || field == "ext")
            return boardText("[]", ",\"" + field + "\":" + (field == "ext" ? "{\"x\":" + v + "}" : v));
        if (field == "mods")
            return boardText(R"([{"id":"u","kind":"unit","darv":"t1","sidc":"S","pos":{},"mods":{"x":)" + v + "}}]");
        if (field == "props")
            return boardText(R"([{"id":"g","kind":"graphic","darv":"t1","type":"x","pts":[],"props":{"x":)" + v + "}}]");
        return boardText(R"([{"id":"c","kind":"circle","deep":)" + v + "}]");
    };
    struct Field {
        const char* name;
        int above;  // levels of the board around the value
    } fields[] = {{"orbat", 1}, {"sync", 1}, {"ext", 2}, {"mods", 4}, {"props", 4}, {"circle", 3}};
    for (const auto& f : fields)
        for (bool objects : {false, true}) {
            const std::string ok = build(f.name, f.above, limit, objects);
            auto r = read(ok);
            ASSERT_TRUE(r.ok()) << f.name << (r.ok() ? "" : r.error->message());
            const std::string written = serialiseBoard(*r.board, 1);
            // The copy is checked later through tryParseBoard as a value, so the deepest allowed
            // nesting is tried on that way in as well as through text.
            Board copy = *r.board;
            auto again = read(written);
            ASSERT_TRUE(again.ok()) << f.name;
            EXPECT_EQ(serialiseBoard(*again.board, 1), written);
            EXPECT_TRUE(tryParseBoard(copy.value()).ok()) << f.name;
            // One level more is valid JSON the reader will not descend into: it is nested too
            // deeply, not "not valid JSON".
            const auto tooDeep = read(build(f.name, f.above, limit + 1, objects));
            ASSERT_FALSE(tooDeep.ok()) << f.name;
            EXPECT_EQ(tooDeep.error->codeName(), "invalid") << f.name;
            EXPECT_EQ(tooDeep.error->message(), "This board file has a fault: Too deep: expected at most 256 levels of nesting.")
                << f.name;
        }
}

TEST(BoardFile, FileNames) {
    struct Case {
        const char* title;
        const char* file;
    } cases[] = {
        {"Exercise IRON KESTREL", "exercise-iron-kestrel.darv"},
        {"", "board.darv"},
        {"?!  ...", "board.darv"},
        {"  Op. Nord/Süd 2026 ", "op-nord-s-d-2026.darv"},
        {"--a--b--", "a-b.darv"},
        {"\xE2\x84\xAA"
         "ilo",
         "kilo.darv"},
        {"\xC4\xB0stanbul", "i-stanbul.darv"},
    };
    for (const auto& c : cases) EXPECT_EQ(boardFileName(c.title), c.file) << c.title;
}
