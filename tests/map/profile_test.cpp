// Terrain profiles without tiles: sampling along great circles, the statistics and sight line,
// the chart's scale and texts, and the training area's heights.

#include <gtest/gtest.h>

#include <cmath>

#include "map/elevation.h"
#include "map/training_area.h"

namespace corvane::map {
namespace {

ProfileSample at(double distance, std::optional<double> height) { return {{0, 0}, distance, height}; }

TEST(ProfileSampling, SpacesTheWantedCountEvenlyAlongTheGreatCircle) {
    const Position a{-2.2, 51.2}, b{-1.8, 51.07};
    const auto s = densify({a, b}, {161, std::nullopt}, 30);
    ASSERT_EQ(s.size(), 161u);
    const double length = geo::distance(a, b);
    EXPECT_EQ(s.front().at, a);
    EXPECT_EQ(s.back().at, b);
    EXPECT_DOUBLE_EQ(s.back().distance, length);
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        EXPECT_NEAR(s[i].distance, length * i / 160, 1e-6);
        // On the great circle: as far from a as its distance says, and the rest of the way to b.
        EXPECT_NEAR(geo::distance(a, s[i].at), s[i].distance, 1e-3);
        EXPECT_NEAR(geo::distance(s[i].at, b), length - s[i].distance, 1e-3);
    }
}

TEST(ProfileSampling, KeepsEveryVertexAndSkipsLengthOfRepeatedPoints) {
    const Position a{0, 0}, b{0.001, 0}, c{0.001, 0.001};
    const auto s = densify({a, b, b, c}, {std::nullopt, 50.0}, 30);
    // 111 m per leg at 50 m: three pieces each; the repeated point adds only itself.
    ASSERT_EQ(s.size(), 1u + 3 + 1 + 3);
    EXPECT_EQ(s[3].at, b);
    EXPECT_EQ(s[4].at, b);
    EXPECT_DOUBLE_EQ(s[3].distance, s[4].distance);
    EXPECT_DOUBLE_EQ(s.back().distance, lineLength({a, b, b, c}));
}

TEST(ProfileSampling, NeverGrowsMuchPastTheCap) {
    const std::vector<Position> line{{0, 0}, {0.3, 0.2}, {0.6, 0}};
    struct Case {
        ProfileOptions options;
        double fallback;
    } cases[] = {{{std::nullopt, 0.01}, 30}, {{std::nullopt, std::nullopt}, 0.5}, {{100000, std::nullopt}, 30}, {{}, 0}};
    for (const auto& c : cases) {
        const auto s = densify(line, c.options, c.fallback);
        EXPECT_LE(s.size(), static_cast<std::size_t>(kMaxProfileSamples + line.size()));
        EXPECT_GE(s.size(), 4000u);
    }
    // The service's resolution is the step when nothing is asked for.
    EXPECT_EQ(densify({{0, 0}, {0.01, 0}}, {}, 100).size(), 13u);                // 1113 m in 12 pieces
    EXPECT_EQ(densify({{0, 0}, {0.01, 0}}, {1, std::nullopt}, 100).size(), 2u);  // clamped to 2
    EXPECT_EQ(densify({}, {}, 10).size(), 0u);
}

TEST(ProfileStatistics, SumsRisesAndFallsAndFindsTheFirstObstruction) {
    const struct {
        const char* name;
        std::vector<ProfileSample> samples;
        ProfileStats want;
    } cases[] = {
        {"flat", {at(0, 80), at(50, 80), at(100, 80)}, {80, 80, 0, 0, 0, std::nullopt, 100}},
        {"a hill in between hides the far end",
         {at(0, 50), at(100, 60), at(200, 90), at(300, 55), at(400, 52)},
         {50, 90, 40, 38, 0.35, 100.0, 400}},
        {"ground rising to the far observer stays below the line",
         {at(0, 10), at(100, 20), at(200, 30)},
         {10, 30, 20, 0, 0.1, std::nullopt, 200}},
        {"ground exactly at the line counts", {at(0, 0), at(10, 1.7), at(20, 0)}, {0, 1.7, 1.7, 1.7, 0.17, 10.0, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto st = profileStats(c.samples);
        ASSERT_TRUE(st);
        EXPECT_DOUBLE_EQ(st->low, c.want.low);
        EXPECT_DOUBLE_EQ(st->high, c.want.high);
        EXPECT_NEAR(st->ascent, c.want.ascent, 1e-9);
        EXPECT_NEAR(st->descent, c.want.descent, 1e-9);
        EXPECT_NEAR(st->steepest, c.want.steepest, 1e-12);
        EXPECT_EQ(st->firstObstruction, c.want.firstObstruction);
        EXPECT_DOUBLE_EQ(st->length, c.want.length);
    }
}

TEST(ProfileStatistics, NoProfileWithoutEveryHeightOrLength) {
    EXPECT_FALSE(profileStats({}));
    EXPECT_FALSE(profileStats({at(0, 5)}));
    EXPECT_FALSE(profileStats({at(0, 5), at(10, std::nullopt), at(20, 5)}));
    EXPECT_FALSE(profileStats({at(0, 5), at(10, std::nan(""))}));
    EXPECT_FALSE(profileStats({at(0, 5), at(0, 7)}));
    // Repeated points (no run) do not make the grade infinite.
    const auto st = profileStats({at(0, 5), at(0, 9), at(10, 9)});
    ASSERT_TRUE(st);
    EXPECT_DOUBLE_EQ(st->steepest, 0);
}

TEST(ProfileChart, ScaleAndTexts) {
    ProfileStats flat{80, 80, 0, 0, 0, std::nullopt, 640};
    EXPECT_EQ(profileScale(flat).unit, 1);
    EXPECT_DOUBLE_EQ(profileScale(flat).top(80), 94);
    EXPECT_DOUBLE_EQ(profileScale(flat).top(84), 8);
    EXPECT_EQ(profileSummary(flat), "Height 80–80 m · Ascent 0 m · Descent 0 m · Steepest grade 0%");
    EXPECT_EQ(sightLineText(flat), "No sampled ground crosses the sight line");

    ProfileStats hill{41.5, 162.5, 130.5, 88.49, 0.1249, 1125.0, 3000};
    EXPECT_EQ(profileScale(hill).unit, 31);  // ceil((162.5 + 2 - 41.5) / 4)
    EXPECT_EQ(profileSummary(hill), "Height 42–163 m · Ascent 131 m · Descent 88 m · Steepest grade 12%");
    EXPECT_EQ(sightLineText(hill), "Ground crosses the sight line at 1.13 km");
    EXPECT_EQ(sampleReadout({{0, 0}, 640, 99.5}), "100 m at 640 m");
    EXPECT_EQ(sampleReadout({{0, 0}, 12.4, -0.4}), "0 m at 12 m");
}

// Local metres of the training area to [lon, lat].
Position local(double x, double y) { return training::toLonLat({x, y}); }

TEST(TrainingAreaProfile, HeightsAreTheGroundsOwnAtEverySample) {
    const TrainingAreaElevation ground;
    const auto s = ground.profile({local(5000, 2400), local(8600, 2400)}, {kDialogProfileSamples, std::nullopt});
    ASSERT_EQ(s.size(), 161u);
    for (const auto& p : s) {
        ASSERT_TRUE(p.height);
        EXPECT_EQ(*p.height, *training::heightAt(p.at));
    }
    // Over Hartley Down: the high point is close to its spot height.
    const auto st = profileStats(s);
    ASSERT_TRUE(st);
    const double spot = training::height({6800, 2400});
    EXPECT_LE(st->high, spot + 5);
    EXPECT_GE(st->high, spot - 3);
}

TEST(TrainingAreaProfile, TheHillHidesTheFarSideAndOutsideHasNoHeights) {
    const TrainingAreaElevation ground;
    // From the low ground west of Hartley Down to the low ground east of it.
    const auto across = profileStats(ground.profile({local(4200, 2600), local(9400, 2200)}, {161, std::nullopt}));
    ASSERT_TRUE(across);
    ASSERT_TRUE(across->firstObstruction);
    EXPECT_GT(*across->firstObstruction, 0);
    // A line leaving the area has samples without heights, so there is no profile.
    const auto out = ground.profile({local(9000, 3000), local(10500, 3000)}, {161, std::nullopt});
    EXPECT_FALSE(out.back().height);
    EXPECT_FALSE(profileStats(out));
}

}  // namespace
}  // namespace corvane::map
