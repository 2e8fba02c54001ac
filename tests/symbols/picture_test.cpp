/*
 * Checks the helpers around symbol pictures that need no renderer: cache keys, fitting an SVG to a
 * box, finding the frame centre, capping text, choosing a level of detail and formatting numbers.
 * The tests share no state, and expected sizes and factors are worked out by hand or by formula.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "symbols/symbol_picture.h"

namespace corvane::symbols {
namespace {

TEST(Pictures, CacheKeyNeverCollides) {
    // With a plain "|" separator these two would share a key.
    UnitSymbolInput a{"10031000141211020000", "A|B", "", {}};
    UnitSymbolInput b{"10031000141211020000", "A", "B", {}};
    EXPECT_NE(pictureCacheKey(a), pictureCacheKey(b));
    UnitSymbolInput c{"10031000141211020000", "", "", {{"speed", std::string("40")}}};
    UnitSymbolInput d{"10031000141211020000", "", "", {{"speed", 40.0}}};
    // The text "40" and the number 40 must give different keys, so the key has to record the type
    // of a value too.
    EXPECT_NE(pictureCacheKey(c), pictureCacheKey(d));
    EXPECT_EQ(pictureCacheKey(a), pictureCacheKey(UnitSymbolInput{a}));
}

TEST(Pictures, PlaceholderAndFitting) {
    const SymbolPicture& p = placeholderPicture();
    EXPECT_EQ(p.width, 45);
    EXPECT_EQ(p.ax, 22.5);
    EXPECT_NE(p.svg.find("fill=\"#e8e8eb\""), std::string::npos);
    // The width sets the scale: 45 becomes 120, so the height of 30 becomes 80.
    const std::string fitted = fitSvgToBox(p, 120);
    EXPECT_NE(fitted.find("width=\"120.0\" height=\"80.0\""), std::string::npos) << fitted;
    EXPECT_NE(fitSvgToBox(p, 34).find("width=\"34.0\" height=\"22.7\""), std::string::npos);
}

TEST(Pictures, FrameCentreFromTheViewBox) {
    auto c = frameCentreFromSvg("<svg viewBox=\"-24.33 18.5 203.33 153.5\">", 61, 46.05);
    ASSERT_TRUE(c);
    // The frame centre is (100, 100) in viewBox units. Subtracting the origin and scaling by 61 /
    // 203.33 = 0.3 gives 124.33 * 0.3 = 37.3.
    EXPECT_NEAR(c->first, (100 + 24.33) * 61 / 203.33, 1e-9);
    EXPECT_NEAR(c->second, (100 - 18.5) * 46.05 / 153.5, 1e-9);
    EXPECT_FALSE(frameCentreFromSvg("<svg>", 1, 1));
}

TEST(Pictures, TextCapCountsCharacters) {
    EXPECT_EQ(capText("abcdef", 3), "abc");
    EXPECT_EQ(capText("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
    EXPECT_EQ(capText("ab", 5), "ab");
}

TEST(LevelOfDetail, ByMetresPerPixel) {
    struct Case {
        double m;
        Detail level;
        double factor;
    } cases[] = {{10, Detail::Full, 1},
                 {16, Detail::Full, 1},
                 {32, Detail::Named, 1 - 0.38 / 3},
                 {48, Detail::Named, 1 - 0.38 * std::log2(3.0) / 3},
                 {64, Detail::Bare, 1 - 0.38 * 2 / 3},
                 {128, Detail::Bare, 0.62},
                 {200, Detail::Bare, 0.62}};
    for (const auto& c : cases) {
        const LevelOfDetail l = levelOfDetail(c.m);
        EXPECT_EQ(l.level, c.level) << c.m;
        EXPECT_NEAR(l.factor, c.factor, 1e-12) << c.m;
    }
    // Selecting a unit restores its full detail but not its size.
    const LevelOfDetail selected = levelOfDetailFor(levelOfDetail(200), true);
    EXPECT_EQ(selected.level, Detail::Full);
    EXPECT_NEAR(selected.factor, 0.62, 1e-12);

    UnitSymbolInput u{"10031000141211020000", "2", "B Coy", {{"speed", std::string("40 km/h")}}};
    EXPECT_TRUE(atLevel(u, Detail::Named).mods.empty());
    EXPECT_EQ(atLevel(u, Detail::Named).designation, "2");
    EXPECT_EQ(atLevel(u, Detail::Bare).higher, "");
    EXPECT_EQ(atLevel(u, Detail::Full).mods.size(), 1u);
}

TEST(Numbers, FixedRoundsTiesAwayFromZero) {
    // The double nearest 22.65 lies just below it, so plain printf rounding would give 22.6.
    EXPECT_EQ(fixed(22.65, 1), "22.7");
    EXPECT_EQ(fixed(-1.25, 1), "-1.3");
    EXPECT_EQ(fixed(-0.01, 1), "0.0");
}

}  // namespace
}  // namespace corvane::symbols
