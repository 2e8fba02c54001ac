// The Darv Pack file: its fixed structure, the escapes that keep board text from ending the page's
// script or style elements, the symbol keys, reading a pack back, and the exporter through the
// registry and the command line. The viewer itself is checked in a real browser
// (darv_pack_browser.py).

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "board/board_file.h"
#include "board/example_boards.h"
#include "brief/darv_pack.h"
#include "brief/darv_pack_exporter.h"
#include "brief/export_builtin.h"
#include "brief/export_runner.h"
#include "cli/cli.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "graphics/unit_marks.h"
#include "map/view/base_map_kinds.h"

using namespace corvane;
using namespace corvane::brief;

namespace {

// Only the text is lowered, so the word must be given in lower case. HTML matches end tags without
// regard to case, which is why a plain search would not do.
std::size_t countNoCase(const std::string& text, const std::string& word) {
    std::string lower = text;
    // The cast to unsigned char is needed because tolower is undefined for the negative values
    // that UTF-8 bytes can have as char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t n = 0;
    for (auto at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) ++n;
    return n;
}

// The pack's JSON text, as the viewer reads it out of its element.
std::string packText(const std::string& file) {
    const std::string open = "<script type=\"application/json\" id=\"darv-pack\">";
    const auto a = file.find(open);
    // The first end tag after the opening one closes the element, and that is the right one only
    // because the pack's own text holds no < at all.
    const auto b = file.find("</script>", a);
    if (a == std::string::npos || b == std::string::npos) return {};
    return file.substr(a + open.size(), b - a - open.size());
}

// Builds a new board around a changed value; the one passed in stays as it was.
board::Board withTitle(const board::Board& b, const std::string& title) {
    return board::Board(b.value().with("title", json::Value(title)));
}

// Runs the registered exporter on the training area map with the board's first phase. Registration
// is repeated here and in another test of the same process, so it has to bear being called more
// than once.
ExportOutcome exportPack(const board::Board& b, std::map<std::string, bool> options = {}) {
    registerBuiltInExporters();
    const Exporter* e = exporters().find("darv-pack");
    EXPECT_NE(e, nullptr);
    ExportContext c;
    c.board = b;
    c.phaseId = std::string(board::PhaseView(board::BoardView(b).phases()[0]).id());
    c.basemap = map::trainingAreaMap();
    c.options = std::move(options);
    return runExport(*e, std::move(c));
}

// Gathers what can break a page in one string: a script end tag, a new script, an ampersand,
// quotes, a line separator and the start of an HTML comment.
const std::string kHostile = "</script><script>alert(1)</script> & \"Q\" \u2028 <!-- x";

TEST(DarvPackText, SymbolKeysEscapeTheirSeparators) {
    // Two units whose parts run together differently must never share a key.
    struct Case {
        symbols::UnitSymbolInput a, b;
    };
    // In the second case both inputs would join to A\||B if nothing were escaped. With backslash
    // and bar escaped they become A\\|\|B and A\\\||B, so the dividing bar can be told from the
    // others.
    const Case cases[] = {
        {{"10031000001211000000", "A|B", "", {}}, {"10031000001211000000", "A", "B", {}}},
        {{"10031000001211000000", "A\\", "|B", {}}, {"10031000001211000000", "A\\|", "B", {}}},
        {{"10031000001211000000", "", "x|", {}}, {"10031000001211000000", "", "x", {}}},
    };
    for (const Case& c : cases) EXPECT_NE(symbolKey(c.a), symbolKey(c.b)) << symbolKey(c.a);
    EXPECT_EQ(symbolKey({"10031000001211000000", "1|2", "a\\b", {}}), "10031000001211000000|1\\|2|a\\\\b|");
    // The fourth field holds the extra values as JSON and stays empty when there are none, which
    // leaves the bar at the end of the key above.
    EXPECT_EQ(symbolKey({"10031000001211000000", "", "", {{"additionalInformation", std::string("x")}}}),
              "10031000001211000000|||{\"additionalInformation\":\"x\"}");
    // The short form must build the same four fields, with the last two empty, or lookups by code
    // and designation would miss.
    EXPECT_EQ(symbolKey("25342900001313000000", "OBJ 1"), "25342900001313000000|OBJ 1||");
}

TEST(DarvPackText, ScriptSafeJsonHidesTagsAndLineSeparators) {
    const json::Value v = json::Value::object({{"t", kHostile}, {"u", "a\u2029b"}});
    const std::string text = scriptSafeJson(v);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text.find("\u2028"), std::string::npos);
    EXPECT_EQ(text.find("\u2029"), std::string::npos);
    EXPECT_NE(text.find("\\u003c/script>"), std::string::npos);
    EXPECT_NE(text.find("\\u2028"), std::string::npos);
    const auto back = json::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);  // the same value as JSON.parse reads it
}

TEST(DarvPackText, FileIsTheFixedConcatenation) {
    // The parts are treated differently: the file builder escapes the title and guards the viewer
    // and style, but inserts packJson as it is, so the caller must already have made that safe for
    // a script element.
    PackFileParts p;
    p.title = kHostile;
    p.packJson = scriptSafeJson(json::Value::object({{"v", 1}, {"t", kHostile}}));
    // Both spellings are used because an HTML end tag counts in either case. The added backslash
    // changes nothing for the script, where \/ in a string is just a slash.
    p.viewer = "var a = '</SCRIPT>'; var b = '</script';";
    p.style = "a::after { content: '</style>'; }";
    p.iconSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const std::string f = darvPackFile(p);
    const std::string head = "<!doctype html>\n<html lang=\"en-GB\"><head><meta charset=\"utf-8\"><title>" +
                             escapeHtml(kHostile) +
                             " \u00b7 Corvane</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                             "<meta name=\"generator\" content=\"Corvane\"><link rel=\"icon\" href=\"data:image/svg+xml;base64,";
    EXPECT_EQ(f.substr(0, head.size()), head);
    EXPECT_NE(f.find("\"><style>a::after { content: '<\\/style>'; }</style></head><body><div class=\"kit\" id=\"kit\"></div>"
                     "<script type=\"application/json\" id=\"darv-pack\">" +
                     p.packJson + "</script><script>var a = '<\\/SCRIPT>'; var b = '<\\/script';</script></body></html>\n"),
              std::string::npos);
    // The expected ending is 24 characters long: 9 for the script end tag, 7 each for body and
    // html, and the line feed.
    EXPECT_EQ(f.substr(f.size() - 24), "</script></body></html>\n");
    // Exactly the two elements' own end tags: nothing the board or the programs hold ends one.
    EXPECT_EQ(countNoCase(f, "</script"), 2u);
    EXPECT_EQ(countNoCase(f, "</style"), 1u);
    EXPECT_EQ(countNoCase(f, "<!--"), 0u);
    EXPECT_EQ(countNoCase(f, "</title"), 1u);
}

TEST(DarvPackText, EmbedCodeEscapesBothValues) {
    // The title gives two values: a file name of lower-case words joined by hyphens, and an
    // attribute in which quotes and angle brackets are escaped so that they cannot end it.
    EXPECT_EQ(embedCode("A \"B\" <c>"),
              "<iframe src=\"a-b-c.html\" title=\"A &quot;B&quot; &lt;c&gt;\" width=\"100%\" height=\"620\" "
              "style=\"border:0;border-radius:12px\" loading=\"lazy\"></iframe>");
    // An empty title leaves nothing for a file name, so board.html is used instead.
    EXPECT_EQ(embedCode("").substr(0, 26), "<iframe src=\"board.html\" t");
}

TEST(DarvPackRead, RefusesWhatIsNotAVersionOnePack) {
    const std::string board = board::serialiseBoard(board::sampleExercise(), 0);
    const std::string base = "{\"kind\":\"colour\",\"bounds\":[0,0,1,1],\"background\":\"#fff\"}";
    // Joins raw JSON pieces, so a case can hold a wrong type or version that the exporter would
    // not write.
    const auto pack = [&](const std::string& v, const std::string& b, const std::string& s) {
        return "{\"v\":" + v + ",\"board\":" + b + ",\"base\":" + s + "}";
    };
    // The sound pack is accepted first; without this, the refusals below could all come from a
    // mistake in the shared pieces.
    EXPECT_TRUE(readPack(pack("1", board, base)));
    // A base image is refused when it points to a web address or a local file. The bounds case has
    // its corners the wrong way round, and "1" as a string does not pass for the number 1.
    const std::string bad[] = {
        pack("2", board, base),
        pack("\"1\"", board, base),
        pack("1", "{}", base),
        pack("1", board, "{\"kind\":\"image\",\"bounds\":[0,0,1,1],\"url\":\"https://example.org/a.png\"}"),
        pack("1", board, "{\"kind\":\"image\",\"bounds\":[0,0,1,1],\"url\":\"file:///etc/passwd\"}"),
        pack("1", board, "{\"kind\":\"colour\",\"bounds\":[1,1,0,0]}"),
        "{\"v\":1,\"board\":" + board + "}",
        "[1]",
        "not json",
        "",
    };
    for (const std::string& text : bad) EXPECT_FALSE(readPack(text)) << text.substr(0, 80);
}

TEST(DarvPackRead, SnapshotAndGuideRoundTrip) {
    map::BaseSnapshot s;
    s.kind = map::BaseSnapshot::Kind::Image;
    s.dataUrl = "data:image/jpeg;base64,AAAA";
    s.bounds = {1, 2, 3, 4};
    s.width = 200;
    s.height = 100;
    s.attribution = "\u00a9 Someone";
    s.maxZoom = 14.5;
    s.grid = map::EdgeGridLabels{{{1.5, "15"}}, {{2.5, "25"}}, "#aabbcc", 1.2};
    s.labels.push_back({{1.2, 2.2}, "Hill 12", 10, 600, "#333333", true, 15, true});
    const auto back = snapshotFromJson(snapshotJson(s));
    ASSERT_TRUE(back);
    // Comparing the written JSON shows that what is written is also read back. A field that
    // snapshotJson leaves out would be missing on both sides and go unnoticed.
    EXPECT_EQ(json::write(snapshotJson(*back)), json::write(snapshotJson(s)));

    symbols::ReadingGuide g;
    g.title = "Friendly infantry";
    g.parts = {{"Frame", "Rectangle", "Friendly"}};
    g.sidc = "10031000001211000000";
    g.letterSidc = "SFGPUCI----";
    g.does = "Fights on foot.";
    // Unlike the snapshot reader, guideFromJson returns the guide itself and not an optional, so
    // there is nothing to test first.
    EXPECT_EQ(json::write(guideJson(guideFromJson(guideJson(g)))), json::write(guideJson(g)));
}

TEST(DarvPackRead, MissingSymbolsDrawThePlaceholderAndDesignationsExplainThemselves) {
    Pack p;
    // The pack holds a single picture, filed under symbolKey with the designation included, so "2
    // PL" misses although its code is the same.
    p.symbols =
        json::Value::object({{symbolKey("10031000001211000000", "1 PL"),
                              json::Value::object({{"svg", "<svg/>"}, {"width", 40}, {"height", 30}, {"ax", 20}, {"ay", 15}})}});
    const PackSymbols symbols(p.symbols);
    EXPECT_EQ(symbols.picture("10031000001211000000", "1 PL").svg, "<svg/>");
    const graphics::SymbolPicture missing = symbols.picture("10031000001211000000", "2 PL");
    // The caller still gets a drawable picture for a missing key: a 45 by 30 placeholder.
    EXPECT_EQ(missing.width, 45);
    EXPECT_EQ(missing.height, 30);
    EXPECT_NE(missing.svg.find("#e8e8eb"), std::string::npos);
    // The pack carries no explanation for this code, yet the guide still ends with a part for the
    // designation.
    const symbols::ReadingGuide g = packExplanation(p, "10031000001211000000", "1 PL");
    ASSERT_FALSE(g.parts.empty());
    EXPECT_EQ(g.parts.back().key, "Right");
    EXPECT_EQ(g.parts.back().value, "1 PL");
    EXPECT_EQ(g.parts.back().meaning, "Its own name (unique designation).");
}

TEST(DarvPackExport, RegisteredAsTheListSays) {
    registerBuiltInExporters();
    const Exporter* e = exporters().find("darv-pack");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->label, "Darv Pack");
    EXPECT_EQ(e->tag, "Works offline");
    EXPECT_EQ(e->order, 10);
    ASSERT_EQ(e->options.size(), 1u);
    EXPECT_EQ(e->options[0].key, "brief");
    EXPECT_EQ(e->options[0].label, "Open in brief mode");
    ASSERT_EQ(e->actions.size(), 1u);
    EXPECT_EQ(e->actions[0].label, "Copy embed code");
    ExportContext c;
    c.board = withTitle(board::sampleExercise(), "Op \"Q\"");
    // The action gets a context with just a board, so it must not depend on a phase, a base map or
    // options.
    EXPECT_EQ(e->actions[0].run(c), std::optional<std::string>("Embed code copied. Put the Darv Pack file next to the page."));
}

TEST(DarvPackExport, ViewerScriptCanStandInsideItsElement) {
    const std::string script = darvViewerScript();
    // The minimum length keeps the searches below from passing on an empty script.
    ASSERT_GT(script.size(), 10000u);
    EXPECT_EQ(countNoCase(script, "</script"), 0u);
    // A comment opener matters as well as an end tag: after it, an HTML parser can read a
    // following script tag so that the next end tag no longer closes the element.
    EXPECT_EQ(script.find("<!--"), std::string::npos);
    EXPECT_NE(script.find("DarvCore"), std::string::npos);
    EXPECT_FALSE(darvViewerStyle().empty());
}

TEST(DarvPackExport, TheSampleExerciseWithHostileTexts) {
    // A hostile title, and a designation with an end tag and a line separator.
    board::Board b = withTitle(board::sampleExercise(), kHostile);
    json::Value items = board::BoardView(b).value().get("items");
    // The search stops at the end of the list, and the assertion after it keeps a board without
    // units from being indexed out of range.
    std::size_t unit = 0;
    while (unit < items.size() && !board::isUnit(items[unit])) ++unit;
    ASSERT_LT(unit, items.size());
    // Values are changed by making new ones, so the edited item goes into a new list and that list
    // into a new board.
    items = items.withElement(unit, items[unit].with("designation", json::Value("</script>\u2028x")));
    b = board::Board(b.value().with("items", items));

    const ExportOutcome out = exportPack(b, {{"brief", true}});
    ASSERT_EQ(out.state, ExportOutcome::State::Done) << out.error;
    const std::string& f = out.result.data;
    EXPECT_EQ(out.result.name, safeFileName(kHostile) + ".html");
    EXPECT_EQ(out.result.type.mime, "text/html");
    // The size in the notice is that of the finished file, rounded to whole KB: 2560 bytes would
    // be 2.5 and show as 3.
    EXPECT_EQ(out.result.message, "Darv Pack saved \u00b7 " + std::to_string(std::lround(f.size() / 1024.0)) + " KB");
    EXPECT_LT(f.size(), 3u * 1024 * 1024);
    // One end tag closes the pack's JSON and one the viewer. A third would mean that the title or
    // designation got through unescaped.
    EXPECT_EQ(countNoCase(f, "</script"), 2u);
    EXPECT_NE(f.find("<title>" + escapeHtml(kHostile) + " \u00b7 Corvane</title>"), std::string::npos);

    const std::string text = packText(f);
    EXPECT_EQ(text.find("\u2028"), std::string::npos);
    const auto pack = json::parse(text);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->get("v"), json::Value(1));
    EXPECT_TRUE(pack->get("brief").asBool());
    // The title comes back unchanged: the escapes belong to the file's text and vanish when it is
    // parsed.
    EXPECT_EQ(pack->get("board").get("title").asString(), kHostile);
    EXPECT_EQ(pack->get("mapName").asString(), map::trainingAreaMap()->name);
    EXPECT_EQ(pack->get("formatter").asString(), "training-area");
    EXPECT_EQ(pack->get("base").get("kind").asString(), "vector");
    // Every unit's three forms and every code's explanation travel with the pack.
    const json::Value& symbols = pack->get("symbols");
    std::size_t units = 0;
    for (const json::Value& item : board::BoardView(b).items()) {
        if (!board::isUnit(item)) continue;
        ++units;
        const symbols::UnitSymbolInput full = graphics::unitSymbolInput(item);
        for (auto level : {symbols::Detail::Full, symbols::Detail::Named, symbols::Detail::Bare}) {
            // The key is made from the input already reduced to its level, the same way for
            // writing and lookup. A form that was not packed gives null here and would show as the
            // placeholder in the viewer.
            const json::Value* s = symbols.find(symbolKey(symbols::atLevel(full, level)));
            ASSERT_NE(s, nullptr) << symbolKey(symbols::atLevel(full, level));
            EXPECT_NE(s->get("svg").asString().find("<svg"), std::string::npos);
            EXPECT_GT(s->get("width").asNumber(), 0);
        }
        EXPECT_TRUE(pack->get("explanations").has(board::UnitView(item).sidc()));
    }
    // Without a minimum count the loop would also pass on a board with no units, having checked
    // nothing.
    EXPECT_GT(units, 3u);
    const auto read = readPack(text);
    ASSERT_TRUE(read);
    // The pack opens at the phase the export was given, which exportPack sets to the first.
    EXPECT_EQ(read->phase, std::string(board::PhaseView(board::BoardView(b).phases()[0]).id()));
}

TEST(DarvPackExport, CommandLineWritesTheFile) {
    QTemporaryDir dir;
    const std::string in = dir.filePath("sample.darv").toStdString(), out = dir.filePath("sample.html").toStdString();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command reads the file.
    std::ofstream(in) << board::serialiseBoard(board::sampleExercise());
    std::ostringstream o, e;
    cli::Io io{o, e};
    // The flag takes the place of the "brief" option that exportPack passes in its map, and the
    // pack has to come out with brief set either way.
    EXPECT_EQ(cli::run({"export", "darv-pack", in, out, "--brief"}, io), 0) << e.str();
    EXPECT_NE(o.str().find("Darv Pack saved \u00b7 "), std::string::npos) << o.str();
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    const auto pack = json::parse(packText(s.str()));
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->get("brief").asBool());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first; offscreen lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Sends Qt's standard locations to test folders, so the exporter and command line tests stay
    // away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
