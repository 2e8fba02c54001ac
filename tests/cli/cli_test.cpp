/*
 * Drives the command-line tool in-process: a test hands runCli a list of words, gets back the exit
 * code and the text of both output streams, and compares them, or the files the command wrote,
 * with expected values. JSON output is parsed again before its parts are checked. Args and
 * terminalText are also called directly. The exit codes carry meaning throughout: 0 for success, 1
 * for well-formed commands whose input is refused, 2 for wrong usage. Tests that write files work
 * under temporary paths and remove those files at the end.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "core/json.h"
#include "core/json_parse.h"

#include "cli/cli.h"

using corvane::cli::Io;

namespace {
// A null pointer drops that stream's text. The strings are assigned, not appended to, so one
// string can serve several calls in a row and holds just the latest output. The streams are
// declared before Io because the command writes through it into them.
int runCli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o, e;
    Io io{o, e};
    const int code = corvane::cli::run(args, io);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return code;
}
}  // namespace

TEST(Cli, UnknownCommandPrintsUsageAndExits2) {
    std::string err;
    EXPECT_EQ(runCli({"frobnicate"}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: corvane-cli"), std::string::npos);
    // An empty command line counts as wrong usage too, not as a request for help.
    EXPECT_EQ(runCli({}), 2);
}

// Asked for, the usage is the answer (standard output, exit 0): the manual page is made from it.
TEST(Cli, HelpAskedForGoesToStandardOutput) {
    for (const char* ask : {"help", "--help", "-h"}) {
        std::string out, err;
        EXPECT_EQ(runCli({ask}, &out, &err), 0) << ask;
        EXPECT_NE(out.find("corvane-cli check FILE"), std::string::npos) << ask;
        // Nothing may leak to the error stream here, since exit 0 promises a plain answer.
        EXPECT_EQ(err, "") << ask;
    }
    std::string out, err;
    // Without any words the same usage is an error message, so standard output stays empty for
    // whatever reads it.
    EXPECT_EQ(runCli({}, &out, &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("usage: corvane-cli"), std::string::npos);
}

TEST(Cli, ArgsSeparatesOptionsFromWords) {
    // The first list names options that take a value, the second those that are bare flags. A
    // value may be the next word ("--now T") or follow an equals sign ("--id=b1"). T is therefore
    // used up by --now and must not show up among the positional words, which keep their order
    // around the options.
    corvane::cli::Args a({"in.darv", "--now", "T", "out.darv", "--json", "--id=b1"}, {"now", "id"}, {"json"});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"in.darv", "out.darv"}));
    EXPECT_EQ(a.value("now"), "T");
    EXPECT_EQ(a.value("id"), "b1");
    EXPECT_TRUE(a.flag("json"));
    EXPECT_FALSE(corvane::cli::Args({"--now"}, {"now"}).ok());          // value missing
    EXPECT_FALSE(corvane::cli::Args({"--bogus"}, {"now"}).ok());        // unknown option
    EXPECT_FALSE(corvane::cli::Args({"--json=1"}, {}, {"json"}).ok());  // a flag takes no value
}

TEST(CliMeasure, PrintsDistanceAndBearingTexts) {
    std::string out;
    // One degree along the equator is 2π · 6378.137 km / 360 = 111.32 km. Due east is 90°, and
    // with 6400 mils to the circle that is 90 / 360 · 6400 = 1600 mils.
    ASSERT_EQ(runCli({"measure", "0,0", "1,0"}, &out), 0);
    EXPECT_EQ(out, "111.32 km \u00b7 090\u00b0 \u00b7 1600 mils\n");
    // The positions begin with a minus sign and must still be read as words, not as options. Both
    // are the same point, where no direction exists, so the bearing is given as 0 and padded to
    // three and four digits in the text.
    ASSERT_EQ(runCli({"measure", "-1.5,52", "-1.5,52", "--json"}, &out), 0);
    EXPECT_EQ(out, "{\"metres\":0,\"degrees\":0,\"mils\":0,\"distance\":\"0 m\",\"bearing\":\"000\u00b0 \u00b7 0000 mils\"}\n");
}

TEST(CliMeasure, RefusesBadPositions) {
    // In order: second position missing, a longitude that is no number, latitude beyond 90,
    // longitude beyond 180, a wrong separator, and an unknown option after two good positions.
    // They all count as wrong usage, so the exit code is 2 and not 1.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"measure", "0,0"},
                                                                               {"measure", "0,0", "x,1"},
                                                                               {"measure", "0,0", "0,91"},
                                                                               {"measure", "0,0", "181,0"},
                                                                               {"measure", "0;0", "1,1"},
                                                                               {"measure", "0,0", "1,1", "--bogus"}}) {
        std::string err;
        EXPECT_EQ(runCli(args, nullptr, &err), 2) << args[1];
        EXPECT_NE(err.find("usage: corvane-cli measure"), std::string::npos);
    }
}

TEST(CliGraphic, PointMeasuresComeFromTheSymbolRenderer) {
    std::string out, err;
    ASSERT_EQ(runCli({"graphic", "checkpoint", "--points", "-1.8,51.2", "--name", "7"}, &out, &err), 0) << err;
    // The renderer's own checkpoint, letters and designation included, nested in the picture;
    // not the stand-in pin.
    EXPECT_NE(out.find("<g transform=\"translate(90 90) scale(1) translate("), std::string::npos) << out;
    EXPECT_NE(out.find(">CKP</text>"), std::string::npos);
    // The 7 comes from --name, so this shows that the designation reaches the drawing.
    EXPECT_NE(out.find(">7</text>"), std::string::npos);
    EXPECT_NE(out.find("Liberation Sans"), std::string::npos);
    EXPECT_EQ(out.find("M18 42L7 23"), std::string::npos);
    // Line measures need no renderer and are unchanged by the option.
    std::string app6, us;
    // The whole pictures are compared, so any difference that the standard made to a line measure
    // would show.
    ASSERT_EQ(runCli({"graphic", "phase-line", "--points", "-1.8,51.2;-1.7,51.2", "--standard", "2525"}, &us), 0);
    ASSERT_EQ(runCli({"graphic", "phase-line", "--points", "-1.8,51.2;-1.7,51.2"}, &app6), 0);
    EXPECT_EQ(us, app6);
    // The value of --standard is checked as well: an unknown one is wrong usage, even for a
    // measure that is otherwise complete.
    EXPECT_EQ(runCli({"graphic", "checkpoint", "--points", "-1.8,51.2", "--standard", "NATO"}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: corvane-cli graphic"), std::string::npos);
}

// Radii that were given are the ring's own: none of them counting means no ring (only the centre
// cross), not the default 1 km ring.
TEST(CliGraphic, ARingDrawsOnlyItsCountedRadii) {
    // Zero, text, null and 2e7 each count as no radius, yet their key is present, so the default
    // does not step in. In the mixed case the 0 in the middle is skipped without ending the list:
    // 300 and 600 remain. Only properties with no radius key at all give the 1 km ring.
    const struct {
        const char* props;
        std::vector<std::string> labels;
    } cases[] = {
        {R"({"r1":0})", {}},
        {R"({"r1":"abc"})", {}},
        {R"({"r1":null})", {}},
        {R"({"r1":2e7})", {}},
        {R"({"r1":300,"r2":0,"r3":600})", {"300 m", "600 m"}},
        {R"({})", {"1.00 km"}},  // a new ring takes the default rings
    };
    for (const auto& c : cases) {
        std::string out, err;
        ASSERT_EQ(runCli({"graphic", "range-ring", "--points", "-1.5,51", "--props", c.props, "--json"}, &out, &err), 0) << err;
        const auto geometry = corvane::json::parse(out);
        ASSERT_TRUE(geometry) << out;
        std::vector<std::string> labels;
        for (const auto& l : geometry->get("labels").asArray()) labels.emplace_back(l.get("text").stringOr(""));
        EXPECT_EQ(labels, c.labels) << c.props;
        // One path for each label also means that the centre cross is not part of the JSON
        // geometry. It is looked for in the picture below.
        EXPECT_EQ(geometry->get("paths").size(), c.labels.size()) << c.props;
        if (!c.labels.empty()) continue;
        // Without rings the picture still shows (and can be hit on) the centre cross.
        ASSERT_EQ(runCli({"graphic", "range-ring", "--points", "-1.5,51", "--props", c.props}, &out), 0);
        // This stroke runs from x 85 to 95 at y 90, so it is the level arm of a cross centred on
        // 90, 90.
        EXPECT_NE(out.find("<path d=\"M85 90L95 90\""), std::string::npos) << c.props;
    }
}

// Rings and arcs run past ±180 so that they draw as one piece, but what is written stays within
// ±180; --stored takes the points as a board holds them.
TEST(CliGraphic, GeometryNearTheAntimeridianIsWrittenWithinTheWorld) {
    // At latitude 10 a degree of longitude is about 109.6 km, so a 5000 m ring reaches about
    // 0.046° to each side. Around 179.99 that gives 180.036, which has to be written as -179.964.
    // The second run crosses from the other side, and the sectors have points on both sides.
    const std::vector<std::vector<std::string>> runs = {
        {"graphic", "range-ring", "--points", "179.99,10", "--props", R"({"r1":5000})", "--json"},
        {"graphic", "range-ring", "--points", "-179.99,-10", "--props", R"({"r1":5000})", "--json"},
        {"graphic", "range-sector", "--points", "179.99,10;179.99,10.05;-179.98,10", "--stored", "--json"},
        {"graphic", "range-sector", "--points", "-179.99,10;179.98,10.05;-179.98,10.05", "--json"},
    };
    for (const auto& args : runs) {
        std::string out, err;
        ASSERT_EQ(runCli(args, &out, &err), 0) << err;
        const auto geometry = corvane::json::parse(out);
        ASSERT_TRUE(geometry) << out;
        // Counting the points keeps the test from passing on empty geometry, where the range check
        // in the loop would never run.
        std::size_t points = 0;
        for (const auto& path : geometry->get("paths").asArray())
            for (const auto& p : path.get("d").asArray()) {
                ++points;
                EXPECT_LE(std::abs(p[0].asNumber()), 180) << args[3];
            }
        for (const auto& l : geometry->get("labels").asArray()) EXPECT_LE(std::abs(l.get("at")[0].asNumber()), 180);
        EXPECT_GT(points, 10u) << args[3];
    }
    // Stored points are not clicks: an axis's width point is taken where it was put.
    std::string clicks, stored;
    ASSERT_EQ(runCli({"graphic", "axis-main", "--points", "-1.8,51;-1.7,51.01;-1.79,51.003", "--json"}, &clicks), 0);
    ASSERT_EQ(runCli({"graphic", "axis-main", "--points", "-1.8,51;-1.7,51.01;-1.79,51.003", "--stored", "--json"}, &stored), 0);
    EXPECT_NE(clicks, stored);
    // The expected position lies about 17 m west and 109 m north of the first point, which is
    // square to the axis direction. It moves if either the width or the direction is worked out
    // differently.
    EXPECT_NE(stored.find("[-1.8002463,51.0009754]"), std::string::npos) << stored;
}

// Outside text is printed escaped, so a title or a refused argument cannot drive the terminal.
TEST(Cli, TerminalTextEscapesControlCharacters) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain \u2019 \u00e9", "plain \u2019 \u00e9"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"tab\tline\n", "tab\\x09line\\x0a"},
        {"\x7f", "\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},  // C1 control sequence introducer
        {"bad\xff\xc3", "bad\\xff\\xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(corvane::cli::terminalText(c.in), c.out) << c.in;
    std::string out, err;
    // The command is well formed and only its argument is refused, hence exit 1. The same bytes as
    // a command name give 2 below. Both messages quote the input, so both must escape it.
    EXPECT_EQ(runCli({"grid", "parse", "\x1b[2J"}, &out, &err), 1);
    EXPECT_EQ(err, "corvane-cli: Not a position or grid reference: \\x1b[2J\n");
    EXPECT_EQ(runCli({"\x1b[2J"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown command \"\\x1b[2J\""), std::string::npos);
}

// The grid references the tool writes read back, where the map's edges cut their squares too.
TEST(CliGrid, WhatIsWrittenReadsBack) {
    // The points sit where squares are cut: just short of the antimeridian, on 84° north where the
    // grid's top band ends, and just past 3° east at latitude 60, where zone 32 is widened
    // westwards.
    const struct {
        const char* at;
        const char* digits;
    } cases[] = {{"179.99999,0", "2"}, {"179.99999,45", "4"}, {"10.25,84", "2"}, {"10.25,84", "10"}, {"3.00001,60", "2"}};
    for (const auto& c : cases) {
        std::string written, read, again;
        ASSERT_EQ(runCli({"grid", "format", c.at, "--format", "mgrs", "--digits", c.digits}, &written), 0) << c.at;
        // The line break goes so that the printed text can be the next command's argument.
        written.pop_back();
        ASSERT_EQ(runCli({"grid", "parse", written, "--format", "mgrs"}, &read), 0) << written;
        read.pop_back();
        ASSERT_EQ(runCli({"grid", "format", read, "--format", "mgrs", "--digits", c.digits}, &again), 0) << read;
        // The references are compared, not the positions: a reference names a square, so reading
        // it need not return the starting point, but it must return a point in the same square.
        EXPECT_EQ(again, written + "\n") << c.at;
    }
}

// No code is drawn as the placeholder the map shows, not as an empty 8 x 8 picture.
TEST(CliSymbol, AnEmptyCodeGivesThePlaceholder) {
    const std::string path = ::testing::TempDir() + "corvane-empty-code.svg";
    std::string out, err;
    ASSERT_EQ(runCli({"symbol", "render", "", path}, &out, &err), 0) << err;
    // The placeholder is a success with "valid" set to false, and both point pairs are its middle,
    // half of 45 by 30.
    EXPECT_EQ(out, "{\"width\":45,\"height\":30,\"ax\":22.5,\"ay\":15,\"cx\":22.5,\"cy\":15,\"valid\":false}\n");
    std::ifstream in(path, std::ios::binary);
    const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("fill=\"#e8e8eb\""), std::string::npos) << svg;
    std::remove(path.c_str());
}

// The builder's PNG: size 80 drawn at three times, its pixel size rounded up.
TEST(CliSymbol, PngAtAScale) {
    const std::string path = ::testing::TempDir() + "corvane-scaled.png";
    std::string out, err;
    ASSERT_EQ(runCli({"symbol", "render", "10031000141211000000", path, "--size", "80", "--scale", "3"}, &out, &err), 0) << err;
    const auto info = corvane::json::parse(out);
    ASSERT_TRUE(info);
    // A file that cannot be loaded gives a null image of width 0, so the size checks also prove
    // that a readable PNG was written.
    const QImage image(QString::fromStdString(path));
    // The reported size is the one before scaling. A width of 100.4, for example, would need 301.2
    // pixels and so get 302.
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(info->get("width").asNumber() * 3)));
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(info->get("height").asNumber() * 3)));
    std::remove(path.c_str());
    // A scale of 0 is refused, and so is any scale for an SVG target, as the next call shows. Just
    // a non-zero exit is asked for, not a particular code.
    EXPECT_NE(runCli({"symbol", "render", "10031000141211000000", path, "--scale", "0"}, &out, &err), 0);
    EXPECT_NE(runCli({"symbol", "render", "10031000141211000000", ::testing::TempDir() + "x.svg", "--scale", "2"}, &out, &err),
              0);
}

TEST(CliRecord, WritesTheShowAndRefusesBadInput) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/corvane-record-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string board = std::string(CORVANE_SOURCE_DIR) + "/tests/board/fixtures/version1-sample.darv";
    const std::string gif = std::string(dir) + "/show.gif", webm = std::string(dir) + "/show.webm";
    std::string out, err;
    ASSERT_EQ(runCli({"export", "gif", board, gif, "--slow"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "Animated GIF saved: " + gif + "\n");
    std::ifstream in(gif, std::ios::binary);
    std::string head(6, '\0');
    in.read(head.data(), 6);
    EXPECT_EQ(head, "GIF89a");
    ASSERT_EQ(runCli({"record", board, webm}, &out, &err), 0) << err;
    EXPECT_EQ(out, "Video saved: " + webm + "\n");

    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const std::string bad = std::string(dir) + "/bad.darv";
    // The temporary stream closes at the end of this statement, so the broken JSON is on disk
    // before any command reads it.
    std::ofstream(bad) << "{";
    // An unknown export kind and a target ending in .mp4 are wrong usage, exit 2. A broken board
    // and a missing one are refused input, exit 1.
    const Case cases[] = {
        {{"export", "mp4", board, gif}, 2},
        {{"record", board, std::string(dir) + "/show.mp4"}, 2},
        {{"record", bad, std::string(dir) + "/never.gif"}, 1},
        {{"record", std::string(dir) + "/missing.darv", std::string(dir) + "/never.gif"}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(runCli(c.args, &out, &err), c.code) << c.args[1];
    // Both refused boards were aimed at this name, so a failed run must not leave even an empty
    // file.
    EXPECT_FALSE(std::ifstream(std::string(dir) + "/never.gif").good());
    std::remove(gif.c_str());
    std::remove(webm.c_str());
    std::remove(bad.c_str());
    // rmdir removes only an empty directory, so the three files have to go first.
    rmdir(dir);
}
