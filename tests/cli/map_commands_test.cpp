// The places and profile commands: the shipped place index, and terrain profiles from the
// training area and from an offline pack's elevation tiles, offline.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli_test_support.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "map/training_area.h"
#include "../map/fixtures.h"

namespace corvane::cli {
namespace {

using testing::runCommand;

TEST(PlacesCommand, SearchesTheShippedIndex) {
    const auto text = runCommand({"places", "search", "krakow"});
    EXPECT_EQ(text.code, kOk);
    // The query has no accent but finds the accented name. Only the first line is compared,
    // because further matches may follow it.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "Kraków\tPoland · GeoNames\t50.0614, 19.9366");

    // The part after the comma narrows the search to a country, so the first result is a Paris in
    // the United States and not the French capital.
    const auto json = runCommand({"places", "search", "paris, united states", "--limit", "2", "--json"});
    ASSERT_EQ(json.code, kOk) << json.err;
    const auto list = json::parse(json.out);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].get("detail").asString(), "United States · GeoNames");
    EXPECT_EQ((*list)[0].get("zoom").asNumber(), 12);

    // Typed coordinates are read latitude first, but the JSON position is longitude first: "51.07,
    // -1.80" becomes [-1.8,51.07]. The name keeps the text as typed.
    const auto typed = runCommand({"places", "search", "51.07, -1.80", "--json"});
    EXPECT_EQ(typed.out, "[{\"name\":\"51.07, -1.80\",\"detail\":\"Latitude and longitude\",\"at\":[-1.8,51.07],\"zoom\":14}]\n");
    EXPECT_EQ(runCommand({"places", "search", "k"}).out, "No match. Try a nearby town or coordinates.\n");

    // A wrong verb, a missing query, a limit of 0 and a limit that is not whole are all wrong
    // usage, unlike a search that finds nothing.
    for (std::vector<std::string> bad : {std::vector<std::string>{"places", "find", "x"},
                                         {"places", "search"},
                                         {"places", "search", "x", "--limit", "0"},
                                         {"places", "search", "x", "--limit", "2.5"}})
        EXPECT_EQ(runCommand(bad).code, kUsage);
}

// Gives the longitude-first text that the command takes. std::to_string writes six decimals, which
// is about 0.1 m on the ground.
std::string lonLat(const geo::Position& p) { return std::to_string(p[0]) + "," + std::to_string(p[1]); }

TEST(ProfileCommand, ReadsTheTrainingAreasGround) {
    namespace training = map::training;
    // The points are 5200 apart one way and 400 the other, and √(5200² + 400²) ≈ 5215, which is
    // the 5.22 km expected in the text output below.
    const auto a = training::toLonLat({4200, 2600}), b = training::toLonLat({9400, 2200});
    const auto out = runCommand({"profile", lonLat(a), lonLat(b), "--training-area", "--json"});
    ASSERT_EQ(out.code, kOk) << out.err;
    const auto report = json::parse(out.out);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->get("service").asString(), "Training Area");
    const json::Value& samples = report->get("samples");
    ASSERT_EQ(samples.size(), 161u);
    for (const json::Value& s : samples.asArray()) {
        const geo::Position at{s.get("at")[0].asNumber(), s.get("at")[1].asNumber()};
        // The height is looked up at the position the sample itself reports, not at one worked out
        // from a and b. Rounding in the arguments therefore cancels out and the tolerance can be
        // this small.
        EXPECT_NEAR(s.get("height").asNumber(), *training::heightAt(at), 1e-9);
    }
    // A number here means that the ground blocks the line of sight. The text output must report
    // the same crossing.
    EXPECT_TRUE(report->get("stats").get("firstObstruction").isNumber());

    // Here --training-area is left out, and the training area is still the source named for this
    // line.
    const auto text = runCommand({"profile", lonLat(a), lonLat(b)});
    EXPECT_EQ(text.code, kOk);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "5.22 km · Training Area");
    EXPECT_NE(text.out.find("\nGround crosses the sight line at "), std::string::npos);

    // One end has no ground data, so the whole profile is refused instead of being printed with
    // gaps.
    const auto outside = runCommand({"profile", lonLat(a), "0.2,0.2", "--training-area"});
    EXPECT_EQ(outside.code, kRefused);
    EXPECT_EQ(outside.err, "corvane-cli: Height data is missing along this line. Check offline coverage or shorten the line.\n");
}

// Gives each test its own maps directory holding one small offline pack, and points the tool at it
// through an environment variable. This works because the commands run in the test's own process.
// The directory is deleted with the fixture, after TearDown has cleared the variable.
class PackProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("CORVANE_MAPS_DIR", QFile::encodeName(dir.path()));
        // The pack's folder must exist before write is called, since opening a file does not
        // create its parent.
        QDir(dir.path()).mkpath(QStringLiteral("demo-abc123"));
        // Elevation tiles for the demo ground only, at zoom 12.
        std::vector<map::testing::ArchiveTile> tiles;
        for (const auto& t : map::testing::demoTiles(12))
            tiles.push_back({t[0], t[1], t[2], map::testing::demoTerrariumPng(t[0], t[1], t[2], 256)});
        map::testing::ArchiveOptions options;
        options.tileType = 2;
        options.tileCompression = 1;
        write("demo-abc123/dem.pmtiles", map::testing::writeArchive(tiles, options));
        // The manifest has to agree with the archive written above: PNG tiles of 256 pixels and
        // zoom 12 alone. Its bounds end at longitude 0.57, which the test across the edge relies
        // on.
        write("demo-abc123/manifest.json",
              R"({"v":1,"id":"demo-abc123","name":"Demo","bounds":[0.43,46.95,0.57,47.05],"created":"2026-01-01T00:00:00.000Z",)"
              R"("dem":{"file":"dem.pmtiles","format":"png","encoding":"terrarium","tileSize":256,"minZoom":12,"maxZoom":12}})");
    }
    void TearDown() override { qunsetenv("CORVANE_MAPS_DIR"); }
    // The name is relative to the temporary directory. The file closes when f goes out of scope,
    // so its bytes are in place once this returns.
    void write(const char* name, const std::string& bytes) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QTemporaryDir dir;
};

TEST_F(PackProfile, HeightsComeFromThePacksTiles) {
    const geo::Position a{map::testing::kDemoLon - 0.04, map::testing::kDemoLat + 0.02};
    const geo::Position b{map::testing::kDemoLon + 0.05, map::testing::kDemoLat - 0.03};
    const auto out = runCommand({"profile", lonLat(a), lonLat(b), "--pack", "demo-abc123", "--json"});
    ASSERT_EQ(out.code, kOk) << out.err;
    const auto report = json::parse(out.out);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->get("service").asString(), "Demo");
    // These heights went through image tiles, not straight from the height function, so the
    // tolerance is 3 where the training area allows 1e-9.
    for (const json::Value& s : report->get("samples").asArray())
        EXPECT_NEAR(s.get("height").asNumber(), map::testing::demoHeight(s.get("at")[0].asNumber(), s.get("at")[1].asNumber()),
                    3);
}

TEST_F(PackProfile, ALineAcrossThePackEdgeHasMissingHeights) {
    // The line starts on the pack's ground and ends at longitude 0.8, well past its eastern bound
    // of 0.57.
    const geo::Position inside{map::testing::kDemoLon, map::testing::kDemoLat};
    const auto out = runCommand({"profile", lonLat(inside), "0.8,47.0", "--pack", "demo-abc123"});
    EXPECT_EQ(out.code, kRefused);
    EXPECT_EQ(out.err, "corvane-cli: Height data is missing along this line. Check offline coverage or shorten the line.\n");

    // An id with a path in it gets the same answer as one that does not exist, even though that
    // path ends in a real pack's name.
    for (const char* id : {"nothing-here", "../demo-abc123", "demo abc"}) {
        const auto missing = runCommand({"profile", lonLat(inside), "0.5,47.01", "--pack", id});
        EXPECT_EQ(missing.code, kRefused) << id;
        EXPECT_NE(missing.err.find("There is no offline map"), std::string::npos) << missing.err;
    }
    // The pack exists, but naming two height sources at once is wrong usage, so the exit code
    // differs from the refusals above.
    EXPECT_EQ(runCommand({"profile", lonLat(inside), "0.5,47.01", "--pack", "demo-abc123", "--training-area"}).code, kUsage);
}

}  // namespace
}  // namespace corvane::cli
